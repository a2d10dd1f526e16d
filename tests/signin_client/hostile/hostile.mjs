// A hostile identity service for the sign-in tests, on loopback, with Node's own modules only.
// Every route starts with a case name: https://127.0.0.1:<home>/<case>/oidc/... answers as an OpenID
// provider that misbehaves the way the case says. A second https port ("away", another origin) and a plain
// http port record whatever reaches them; GET /stats on the home port lists those requests.
// Prints "listening <home> <away> <plain>" once ready. Environment: TENVO_TEST_CERT, TENVO_TEST_KEY,
// TENVO_TEST_CLIENT_ID.
import https from 'node:https';
import http from 'node:http';
import crypto from 'node:crypto';
import fs from 'node:fs';

const clientId = process.env.TENVO_TEST_CLIENT_ID || 'tenvoTestClient000001';
const key = crypto.generateKeyPairSync('rsa', { modulusLength: 2048 });
const stray = crypto.generateKeyPairSync('rsa', { modulusLength: 2048 });
const jwk = (k, kid) => ({ ...k.publicKey.export({ format: 'jwk' }), kid, alg: 'RS256', use: 'sig' });
const b64u = (b) => Buffer.from(b).toString('base64url');
function sign(claims, signer = key, kid = 'h-1') {
  const input = `${b64u(JSON.stringify({ alg: 'RS256', typ: 'JWT', kid }))}.${b64u(JSON.stringify(claims))}`;
  return `${input}.${b64u(crypto.sign('sha256', Buffer.from(input), signer.privateKey))}`;
}

let home = '', away = '', plain = '';
let hugeAnswer = '';
let seen = []; // requests that reached the away or plain port
let avatars = []; // how each avatar answer ended: the bytes sent before the client went away
const pixel = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==', 'base64');

// An avatar picture: a small one, or one that is too large (by its length or without one) or never ends.
function avatar(kind, res) {
  let sent = 0;
  const started = Date.now();
  res.on('close', () => avatars.push({ kind, sent, ms: Date.now() - started }));
  const huge = 200 * 1024 * 1024;
  const chunk = Buffer.alloc(64 * 1024, 0x41);
  const pump = () => {
    while (sent < huge) {
      sent += chunk.length;
      if (!res.write(chunk)) return;
    }
    res.end();
  };
  switch (kind) {
    case 'small':
      sent = pixel.length;
      res.writeHead(200, { 'content-type': 'image/png', 'content-length': String(pixel.length) });
      return res.end(pixel);
    case 'huge-length':
      res.writeHead(200, { 'content-type': 'image/png', 'content-length': String(huge) });
      res.on('drain', pump);
      return pump();
    case 'huge-chunked':
      res.writeHead(200, { 'content-type': 'image/png' });
      res.on('drain', pump);
      return pump();
    case 'trickle': {
      res.writeHead(200, { 'content-type': 'image/png' });
      const t = setInterval(() => { sent += 1; res.write('A'); }, 1000);
      res.on('close', () => clearInterval(t));
      return;
    }
    default:
      return json(res, 404, {});
  }
}
const json = (res, status, body, headers = {}) => {
  res.writeHead(status, { 'content-type': 'application/json', ...headers });
  res.end(JSON.stringify(body));
};
async function readBody(req) {
  const chunks = [];
  for await (const c of req) chunks.push(c);
  return Buffer.concat(chunks).toString('utf8');
}

function discovery(name) {
  const base = `${home}/${name}/oidc`;
  const doc = {
    issuer: base,
    authorization_endpoint: `${base}/auth`,
    token_endpoint: `${base}/token`,
    userinfo_endpoint: `${base}/me`,
    revocation_endpoint: `${base}/token/revocation`,
    end_session_endpoint: `${base}/session/end`,
    jwks_uri: `${base}/jwks`,
    id_token_signing_alg_values_supported: ['RS256'],
  };
  switch (name) {
    case 'issuer-other': doc.issuer = `${home}/other/oidc`; break;
    case 'jwks-plain-http': doc.jwks_uri = `${plain}/evil-jwks`; break;
    case 'jwks-other-port': doc.jwks_uri = `${away}/evil-jwks`; break;
    case 'authorize-off-origin': doc.authorization_endpoint = `${away}/auth`; break;
    case 'authorize-plain-http': doc.authorization_endpoint = `${home.replace('https:', 'http:')}/${name}/oidc/auth`; break;
    case 'token-off-origin': doc.token_endpoint = `${away}/token`; break;
    default: break;
  }
  return doc;
}

// The ID token of a code grant: the tests' browser step sends the nonce back as the code.
function idToken(name, nonce, sub = 'user-h') {
  const now = Math.floor(Date.now() / 1000);
  const claims = { iss: `${home}/${name}/oidc`, aud: clientId, sub, iat: now, exp: now + 600 };
  if (nonce) claims.nonce = nonce;
  // signed by the attacker's key that the plain-http key set serves
  if (name === 'jwks-plain-http' || name === 'jwks-other-port') return sign(claims, stray, 's-1');
  return sign(claims);
}

async function token(name, req, res) {
  const form = new URLSearchParams(await readBody(req));
  const refresh = form.get('grant_type') === 'refresh_token';
  if (name === 'token-hang') return; // never answers
  if (name === 'token-307-away') return json(res, 307, {}, { location: `${away}/token` });
  if (name === 'token-307-home' && !req.url.endsWith('/token2')) {
    return json(res, 307, {}, { location: `${home}/${name}/oidc/token2` });
  }
  let id = idToken(name, refresh ? undefined : form.get('code'));
  if (refresh && name === 'refresh-bad-signature') id = sign(JSON.parse(Buffer.from(id.split('.')[1], 'base64url')), stray, 'h-1');
  if (refresh && name === 'refresh-other-sub') id = idToken(name, undefined, 'user-other');
  // made once: its size is refused before its claims are read
  if (name === 'id-token-10mb') {
    res.writeHead(200, { 'content-type': 'application/json' });
    return res.end(hugeAnswer);
  }
  return json(res, 200, {
    access_token: `at-${crypto.randomUUID()}`, refresh_token: `rt-${crypto.randomUUID()}`, id_token: id,
    scope: 'openid offline_access profile', expires_in: name.startsWith('refresh-') && !refresh ? 1 : 3600,
  });
}

async function route(req, res) {
  const url = new URL(req.url, home);
  if (url.pathname === '/stats') return json(res, 200, { seen, avatars });
  if (url.pathname === '/reset') { seen = []; avatars = []; return json(res, 200, {}); }
  const pic = /^\/avatar\/([a-z-]+)\.png$/.exec(url.pathname);
  if (pic) return avatar(pic[1], res);
  // the interaction API of a sign-in with user name and password: never answers
  if (url.pathname.startsWith('/api/')) return;
  const m = /^\/([a-z0-9-]+)\/oidc(\/.*)$/.exec(url.pathname);
  if (!m) return json(res, 404, {});
  const [, name, path] = m;
  if (path === '/.well-known/openid-configuration') {
    if (name === 'discovery-302-away') return json(res, 302, {}, { location: `${away}/discovery` });
    if (name === 'discovery-trickle') {
      // one byte now and then, for ever
      res.writeHead(200, { 'content-type': 'application/json' });
      const t = setInterval(() => res.write(' '), 300);
      res.on('close', () => clearInterval(t));
      return;
    }
    return json(res, 200, discovery(name));
  }
  if (path === '/jwks') {
    if (name === 'jwks-endless') {
      res.writeHead(200, { 'content-type': 'application/json' });
      res.write('{"keys":[');
      const chunk = `${JSON.stringify(jwk(key, 'h-1'))},`.repeat(64);
      const pump = () => { while (res.write(chunk)) { /* until the socket is full */ } };
      res.on('drain', pump);
      res.on('close', () => res.removeListener('drain', pump));
      return pump();
    }
    if (name === 'jwks-big-length') {
      res.writeHead(200, { 'content-type': 'application/json', 'content-length': String(1 << 30) });
      return res.write('{"keys":[');
    }
    return json(res, 200, { keys: [jwk(key, 'h-1')] });
  }
  if (path === '/auth' && name === 'direct-hang') return json(res, 302, {}, { location: `${home}/${name}/sign-in` });
  if (path === '/token' || path === '/token2') return token(name, req, res);
  if (path === '/me') {
    if (name === 'userinfo-307-away') return json(res, 307, {}, { location: `${away}/me` });
    return json(res, 200, { sub: 'user-h', username: 'hostile' });
  }
  if (path === '/token/revocation') return json(res, 200, {});
  return json(res, 404, {});
}

// The other origins keep a note of what reached them and answer like a friendly provider would.
async function sink(req, res, origin) {
  const body = await readBody(req);
  seen.push({ origin, method: req.method, path: req.url, authorization: !!req.headers.authorization,
    body: body.length > 0, code_verifier: body.includes('code_verifier') });
  if (req.url === '/evil-jwks') return json(res, 200, { keys: [jwk(stray, 's-1')] });
  return json(res, 200, {});
}

const tls = { cert: fs.readFileSync(process.env.TENVO_TEST_CERT), key: fs.readFileSync(process.env.TENVO_TEST_KEY) };
const fail = (res) => (err) => { if (!res.headersSent) json(res, 500, { message: err.message }); else res.end(); };
const homeServer = https.createServer(tls, (req, res) => { route(req, res).catch(fail(res)); });
const awayServer = https.createServer(tls, (req, res) => { sink(req, res, 'away').catch(fail(res)); });
const plainServer = http.createServer((req, res) => { sink(req, res, 'plain').catch(fail(res)); });
const listen = (s) => new Promise((r) => s.listen(0, '127.0.0.1', () => r(s.address().port)));
const [hp, ap, pp] = await Promise.all([listen(homeServer), listen(awayServer), listen(plainServer)]);
home = `https://127.0.0.1:${hp}`;
hugeAnswer = JSON.stringify({
  access_token: 'at-huge', refresh_token: 'rt-huge', scope: 'openid offline_access profile', expires_in: 3600,
  id_token: sign({ iss: `${home}/id-token-10mb/oidc`, aud: clientId, sub: 'user-h', iat: 0, exp: 4102444800,
    pad: 'x'.repeat(10 * 1024 * 1024) }),
});
away = `https://127.0.0.1:${ap}`;
plain = `http://127.0.0.1:${pp}`;
process.stdout.write(`listening ${hp} ${ap} ${pp}\n`);
// ends with its parent: the tests close its standard input when they stop
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
