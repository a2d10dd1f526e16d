// Identity service for the sign-in tests: oidc-provider mounted at /oidc, beside stand-ins for the
// interaction API, a social provider's authorize page, the maker's login-callback page and the maker's API.
// Listens on a loopback port of its own choosing and prints "listening <port>" once ready.
// Environment: TENVO_TEST_CERT, TENVO_TEST_KEY (PEM files), TENVO_TEST_CLIENT_ID.
import https from 'node:https';
import crypto from 'node:crypto';
import fs from 'node:fs';
import Provider from 'oidc-provider';

const clientId = process.env.TENVO_TEST_CLIENT_ID || 'tenvoTestClient000001';
const callback = 'tenvo.login://callback';

const rsa = crypto.generateKeyPairSync('rsa', { modulusLength: 2048 });
const ec = crypto.generateKeyPairSync('ec', { namedCurve: 'P-256' });
const stray = crypto.generateKeyPairSync('rsa', { modulusLength: 2048 });
const rsaJwk = { ...rsa.privateKey.export({ format: 'jwk' }), kid: 'rsa-1', alg: 'RS256', use: 'sig' };
const ecJwk = { ...ec.privateKey.export({ format: 'jwk' }), kid: 'ec-1', alg: 'ES256', use: 'sig' };
const publicJwk = (jwk) => {
  const { d, p, q, dp, dq, qi, ...pub } = jwk;
  return pub;
};

const users = new Map([
  ['alice', {
    sub: 'user-alice', password: 'correct horse battery', username: 'alice', name: 'Alice Example',
    avatar: 'https://img.example/alice.png', custom_data: { plan: 'pro' }, identities: {},
  }],
  // a password with blanks around it, which only a client that sends it as typed gets right
  ['carol', {
    sub: 'user-carol', password: '  padded secret\t', username: 'carol', name: 'Carol Example',
    avatar: null, custom_data: {}, identities: {},
  }],
]);
// social identities already linked to a user: connector target + social id -> user name
const linked = new Map();
const bySub = (sub) => [...users.values()].find((u) => u.sub === sub);

const initialMode = () => ({
  accessTtl: 3600, idTtl: 3600, refreshTtl: 86400,
  discovery: 'normal', // normal | slow | html | missing-key
  jwks: 'normal', // normal | other
  signInExp: 'normal', // normal | fail | no-google
  tokenDelayMs: 0,
  appVersion: '1.0.0', info: 'normal', // normal | bad-version | missing-key
  socialId: 'g-1001',
});
let mode = initialMode();
let stats;
const resetStats = () => {
  stats = { refreshGrants: 0, codeGrants: 0, tokenRequestsHeld: 0, revocations: 0, apiCalls: 0, apiBearer: [], infoCalls: 0, lastVer: null };
};
resetStats();

let origin = '';
const apiResource = () => origin;

const provider = () => oidc;
let oidc;

function makeProvider(issuer) {
  const p = new Provider(issuer, {
    clients: [{
      client_id: clientId,
      token_endpoint_auth_method: 'none',
      application_type: 'native',
      redirect_uris: [callback],
      post_logout_redirect_uris: [callback],
      grant_types: ['authorization_code', 'refresh_token'],
      response_types: ['code'],
    }],
    jwks: { keys: [rsaJwk, ecJwk] },
    pkce: { required: () => true },
    scopes: ['openid', 'offline_access', 'profile', 'custom_data', 'identities'],
    claims: {
      openid: ['sub'],
      profile: ['name', 'username', 'avatar'],
      custom_data: ['custom_data'],
      identities: ['identities'],
    },
    conformIdTokenClaims: false,
    async findAccount(ctx, sub) {
      const u = bySub(sub);
      if (!u) return undefined;
      return {
        accountId: sub,
        async claims() {
          return { sub, name: u.name, username: u.username, avatar: u.avatar, custom_data: u.custom_data, identities: u.identities };
        },
      };
    },
    features: {
      devInteractions: { enabled: false },
      revocation: { enabled: true },
      rpInitiatedLogout: {
        enabled: true,
        async logoutSource(ctx, form) {
          ctx.body = `<!DOCTYPE html><html><body>${form.replace('</form>', '<input type="hidden" name="logout" value="yes"/></form>')}</body></html>`;
        },
        async postLogoutSuccessSource(ctx) { ctx.body = 'signed out'; },
      },
      resourceIndicators: {
        enabled: true,
        defaultResource: () => undefined,
        useGrantedResource: () => false,
        async getResourceServerInfo(ctx, indicator) {
          if (indicator !== apiResource()) throw new Error('unknown resource');
          return { scope: '', audience: indicator, accessTokenTTL: mode.accessTtl, accessTokenFormat: 'opaque' };
        },
      },
    },
    interactions: {
      url: (ctx, interaction) => `/api/interaction?uid=${interaction.uid}`,
    },
    rotateRefreshToken: true,
    ttl: {
      AccessToken: () => mode.accessTtl,
      IdToken: () => mode.idTtl,
      RefreshToken: () => mode.refreshTtl,
      AuthorizationCode: 60,
      Interaction: 600,
      Session: 3600,
      Grant: 86400,
    },
    cookies: { keys: [crypto.randomBytes(32).toString('hex')] },
  });
  p.on('grant.success', (ctx) => {
    if (ctx.oidc.params.grant_type === 'refresh_token') stats.refreshGrants += 1;
    if (ctx.oidc.params.grant_type === 'authorization_code') stats.codeGrants += 1;
  });
  p.on('server_error', (ctx, err) => { console.error('provider server_error', err); });
  return p;
}

// --- small helpers -----------------------------------------------------------------------------------------
async function readBody(req) {
  const chunks = [];
  for await (const c of req) chunks.push(c);
  return Buffer.concat(chunks).toString('utf8');
}
function json(res, status, body) {
  res.writeHead(status, { 'content-type': 'application/json' });
  res.end(JSON.stringify(body));
}
const b64u = (buf) => Buffer.from(buf).toString('base64url');
function sign(header, claims, key) {
  const input = `${b64u(JSON.stringify(header))}.${b64u(JSON.stringify(claims))}`;
  let sig;
  if (header.alg === 'none') sig = '';
  else if (header.alg === 'HS256') sig = b64u(crypto.createHmac('sha256', key).update(input).digest());
  else if (header.alg === 'ES256') sig = b64u(crypto.sign('sha256', Buffer.from(input), { key, dsaEncoding: 'ieee-p1363' }));
  else sig = b64u(crypto.sign('sha256', Buffer.from(input), key));
  return `${input}.${sig}`;
}

// Forged or hand-made ID tokens for the verification tests.
function forge(kind, nonce) {
  const now = Math.floor(Date.now() / 1000);
  const claims = { iss: `${origin}/oidc`, aud: clientId, sub: 'user-alice', iat: now, exp: now + 600, nonce };
  const rs = { alg: 'RS256', typ: 'JWT', kid: 'rsa-1' };
  switch (kind) {
    case 'valid-rs256': return sign(rs, claims, rsa.privateKey);
    case 'valid-es256': return sign({ alg: 'ES256', typ: 'JWT', kid: 'ec-1' }, claims, ec.privateKey);
    case 'wrong-signature': return sign(rs, claims, stray.privateKey);
    case 'tampered': {
      const [h, , s] = sign(rs, claims, rsa.privateKey).split('.');
      return `${h}.${b64u(JSON.stringify({ ...claims, sub: 'user-mallory' }))}.${s}`;
    }
    case 'alg-none': return sign({ alg: 'none', typ: 'JWT' }, claims);
    case 'hs256-public-key':
      return sign({ alg: 'HS256', typ: 'JWT', kid: 'rsa-1' }, claims, rsa.publicKey.export({ format: 'pem', type: 'spki' }));
    case 'es256-as-rsa-kid': return sign({ alg: 'ES256', typ: 'JWT', kid: 'rsa-1' }, claims, ec.privateKey);
    case 'wrong-issuer': return sign(rs, { ...claims, iss: 'https://issuer.invalid/oidc' }, rsa.privateKey);
    case 'wrong-audience': return sign(rs, { ...claims, aud: 'someOtherClient000001' }, rsa.privateKey);
    case 'expired': return sign(rs, { ...claims, iat: now - 900, exp: now - 600 }, rsa.privateKey);
    case 'wrong-nonce': return sign(rs, { ...claims, nonce: 'not-the-nonce' }, rsa.privateKey);
    case 'unknown-kid': return sign({ ...rs, kid: 'rsa-9' }, claims, stray.privateKey);
    case 'azp-other': return sign(rs, { ...claims, azp: 'someOtherClient000001' }, rsa.privateKey);
    case 'aud-array-no-azp': return sign(rs, { ...claims, aud: [clientId, 'another-api'] }, rsa.privateKey);
    case 'aud-array-with-azp':
      return sign(rs, { ...claims, aud: [clientId, 'another-api'], azp: clientId }, rsa.privateKey);
    case 'iat-future': return sign(rs, { ...claims, iat: now + 3600, exp: now + 4200 }, rsa.privateKey);
    case 'nbf-future': return sign(rs, { ...claims, nbf: now + 3600 }, rsa.privateKey);
    case 'crit-header': return sign({ ...rs, crit: ['tenvo-ext'], 'tenvo-ext': 1 }, claims, rsa.privateKey);
    case 'no-kid': return sign({ alg: 'RS256', typ: 'JWT' }, claims, rsa.privateKey);
    case 'no-sub': {
      const { sub, ...rest } = claims;
      return sign(rs, rest, rsa.privateKey);
    }
    case 'huge': return sign(rs, { ...claims, pad: 'x'.repeat(70 * 1024) }, rsa.privateKey);
    default: return '';
  }
}

// --- interaction API stand-in -------------------------------------------------------------------------------
const interactionState = new Map(); // interaction uid -> { accountId, social: {...} }

async function interaction(req, res) {
  const details = await provider().interactionDetails(req, res);
  let st = interactionState.get(details.uid);
  if (!st) {
    st = {};
    interactionState.set(details.uid, st);
  }
  return { details, st };
}

async function consentGrant(details) {
  const { prompt, params, session } = details;
  const grant = details.grantId
    ? await provider().Grant.find(details.grantId)
    : new (provider().Grant)({ accountId: session.accountId, clientId: params.client_id });
  const d = prompt.details || {};
  grant.addOIDCScope(String(params.scope));
  if (d.missingOIDCClaims) grant.addOIDCClaims(d.missingOIDCClaims);
  const resources = Array.isArray(params.resource) ? params.resource : (params.resource ? [params.resource] : []);
  for (const r of resources) grant.addResourceScope(r, '');
  return grant.save();
}

const page = (inner) => `<!DOCTYPE html><html><body>${inner}</body></html>`;

async function handleApi(req, res, url) {
  const method = req.method;
  const path = url.pathname;
  if (path === '/api/.well-known/sign-in-exp' && method === 'GET') {
    if (mode.signInExp === 'fail') return json(res, 500, { code: 'oops' });
    const socialConnectors = [
      { id: 'wechat-web', target: 'wechat', platform: 'Web' },
      { id: 'wechat-native', target: 'wechat', platform: 'Native' },
    ];
    if (mode.signInExp !== 'no-google') socialConnectors.unshift({ id: 'google-universal', target: 'google', platform: 'Universal' });
    return json(res, 200, {
      socialConnectors,
      termsOfUseUrl: `${origin}/tos`, privacyPolicyUrl: `${origin}/privacy`,
      socialSignInConnectorTargets: socialConnectors.map((c) => c.target),
    });
  }
  // The service's pages that a browser sign-in shows.
  if (path === '/api/interaction' && method === 'GET') {
    const { details } = await interaction(req, res);
    res.writeHead(200, { 'content-type': 'text/html' });
    if (details.prompt.name === 'login') {
      return res.end(page('<form method="post" action="/api/interaction/form-login">'
        + '<input name="username" value=""/><input name="password" type="password" value=""/></form>'));
    }
    return res.end(page('<form method="post" action="/api/interaction/form-consent"><input name="consent" value="yes"/></form>'));
  }
  if (path === '/api/interaction/form-login' && method === 'POST') {
    const form = new URLSearchParams(await readBody(req));
    const u = users.get(form.get('username') || '');
    if (!u || u.password !== form.get('password')) {
      res.writeHead(200, { 'content-type': 'text/html' });
      return res.end(page('<p>wrong user name or password</p>'));
    }
    return provider().interactionFinished(req, res, { login: { accountId: u.sub } }, { mergeWithLastSubmission: false });
  }
  if (path === '/api/interaction/form-consent' && method === 'POST') {
    const { details } = await interaction(req, res);
    const grantId = await consentGrant(details);
    return provider().interactionFinished(req, res, { consent: { grantId } }, { mergeWithLastSubmission: true });
  }

  const isPatch = method === 'PATCH' || method === 'POST';
  let body = {};
  const raw = await readBody(req);
  if (raw) {
    try { body = JSON.parse(raw); } catch { return json(res, 400, { code: 'bad_json' }); }
  }
  if (path === '/api/interaction' && method === 'PUT') {
    const { st } = await interaction(req, res);
    if (body.event !== 'SignIn') return json(res, 400, { code: 'bad_event' });
    if (body.identifier) {
      const u = users.get(body.identifier.username || '');
      if (!u || u.password !== body.identifier.password) return json(res, 422, { code: 'session.invalid_credentials' });
      st.accountId = u.sub;
    }
    return json(res, 204, {});
  }
  if (path === '/api/interaction/verification/social-authorization-uri' && method === 'POST') {
    const { st } = await interaction(req, res);
    const target = body.connectorId.startsWith('google') ? 'google' : 'wechat';
    st.social = { connectorId: body.connectorId, state: body.state, redirectUri: body.redirectUri, target };
    const q = new URLSearchParams({ client_id: 'social-client', redirect_uri: body.redirectUri, state: body.state });
    return json(res, 200, { redirectTo: `${origin}/social/${target}/authorize?${q}` });
  }
  if (path === '/api/interaction/identifiers' && isPatch) {
    const { st } = await interaction(req, res);
    const data = body.connectorData || {};
    if (!st.social || body.connectorId !== st.social.connectorId || data.state !== st.social.state
        || data.code !== `social-code-${st.social.state}`) {
      return json(res, 422, { code: 'session.connector_validation_session_not_found' });
    }
    st.socialId = `${st.social.target}:${mode.socialId}`;
    const who = linked.get(st.socialId);
    if (who) st.accountId = users.get(who).sub;
    return json(res, 204, {});
  }
  if (path === '/api/interaction/submit' && method === 'POST') {
    const { st } = await interaction(req, res);
    if (!st.accountId) {
      if (st.socialId) return json(res, 422, { code: 'user.identity_not_exist' });
      return json(res, 400, { code: 'session.not_identified' });
    }
    const redirectTo = await provider().interactionResult(req, res, { login: { accountId: st.accountId } },
      { mergeWithLastSubmission: false });
    return json(res, 200, { redirectTo });
  }
  if (path === '/api/interaction/event' && method === 'PUT') {
    const { st } = await interaction(req, res);
    st.event = body.event;
    return json(res, 204, {});
  }
  if (path === '/api/interaction/profile' && isPatch) {
    const { st } = await interaction(req, res);
    if (st.event !== 'Register' || !st.socialId || body.connectorId !== st.social.connectorId) return json(res, 400, { code: 'bad_profile' });
    const name = `social-${st.socialId}`;
    users.set(name, {
      sub: `user-${st.socialId.replace(':', '-')}`, password: crypto.randomBytes(16).toString('hex'),
      username: null, name: null, avatar: null, custom_data: {},
      identities: { [st.social.target]: { userId: mode.socialId, details: { name: 'Bob Social', avatar: 'https://img.example/bob.png' } } },
    });
    linked.set(st.socialId, name);
    st.accountId = users.get(name).sub;
    return json(res, 204, {});
  }
  if (path === '/api/interaction/consent' && method === 'POST') {
    const { details } = await interaction(req, res);
    const grantId = await consentGrant(details);
    const redirectTo = await provider().interactionResult(req, res, { consent: { grantId } }, { mergeWithLastSubmission: true });
    return json(res, 200, { redirectTo });
  }
  return json(res, 404, { code: 'not_found' });
}

// --- the maker's API stand-in -------------------------------------------------------------------------------
async function handleMakerApi(req, res, url) {
  const path = url.pathname.replace(/^\/quorvaneapi/, '');
  if (path === '/public/tenvo/info') {
    stats.infoCalls += 1;
    stats.lastVer = url.searchParams.get('ver');
    stats.apiBearer.push(req.headers.authorization ? 'bearer' : 'none');
    const info = {
      version: mode.appVersion, remark: 'r', name: 'Tenvo', down_url: `${origin}/download/tenvo.deb`,
      versionDesc: { en_us: 'Faster brushes', zh_cn: '更快的画笔' },
    };
    if (mode.info === 'missing-key') delete info.down_url;
    if (mode.info === 'bad-version') info.version = '1.x.0';
    if (mode.info === 'junk-version') info.version = '9.9.9\u0000\n\u202e';
    if (mode.info === 'http-link') info.down_url = 'http://downloads.invalid/tenvo.deb';
    return json(res, 200, { data: { id: '7', info: JSON.stringify(info) } });
  }
  if (path === '/user/me') {
    stats.apiCalls += 1;
    const auth = req.headers.authorization || '';
    stats.apiBearer.push(auth ? 'bearer' : 'none');
    const m = /^Bearer (.+)$/.exec(auth);
    const at = m ? await provider().AccessToken.find(m[1]) : undefined;
    if (!at || at.aud !== apiResource()) return json(res, 401, { code: 'unauthorized' });
    return json(res, 200, { data: { sub: at.accountId } });
  }
  return json(res, 404, { code: 'not_found' });
}

// --- test control --------------------------------------------------------------------------------------------
async function handleTest(req, res, url) {
  if (url.pathname === '/test/config' && req.method === 'POST') {
    Object.assign(mode, JSON.parse((await readBody(req)) || '{}'));
    return json(res, 200, mode);
  }
  if (url.pathname === '/test/reset' && req.method === 'POST') {
    mode = initialMode();
    resetStats();
    return json(res, 200, mode);
  }
  if (url.pathname === '/test/stats') return json(res, 200, stats);
  if (url.pathname.startsWith('/test/echo')) {
    return json(res, 200, { method: req.method, path: url.pathname, query: url.search, authorization: req.headers.authorization || null });
  }
  if (url.pathname === '/test/forge') {
    return json(res, 200, { token: forge(url.searchParams.get('kind'), url.searchParams.get('nonce') || undefined) });
  }
  if (url.pathname === '/test/accounts') {
    // drops the social users registered by earlier tests
    for (const [k] of linked) linked.delete(k);
    for (const [k] of users) if (k.startsWith('social-')) users.delete(k);
    return json(res, 200, {});
  }
  return json(res, 404, {});
}

async function route(req, res) {
  const url = new URL(req.url, origin);
  if (url.pathname === '/oidc/.well-known/openid-configuration' && mode.discovery !== 'normal') {
    if (mode.discovery === 'slow') return; // never answers
    if (mode.discovery === 'html') {
      res.writeHead(200, { 'content-type': 'text/html' });
      return res.end('<html>maintenance</html>');
    }
  }
  if (url.pathname === '/oidc/jwks' && mode.jwks === 'other') {
    return json(res, 200, { keys: [{ ...publicJwk(stray.privateKey.export({ format: 'jwk' })), kid: 'rsa-other', alg: 'RS256', use: 'sig' }] });
  }
  if (url.pathname === '/oidc/token/revocation' && req.method === 'POST') res.on('finish', () => { if (res.statusCode === 200) stats.revocations += 1; });
  if (url.pathname === '/oidc/token' && mode.tokenDelayMs > 0) {
    // a test waits on this count to know that its request is here and held
    stats.tokenRequestsHeld += 1;
    await new Promise((r) => setTimeout(r, mode.tokenDelayMs));
    stats.tokenRequestsHeld = Math.max(0, stats.tokenRequestsHeld - 1);
  }
  if (url.pathname === '/oidc' || url.pathname.startsWith('/oidc/')) {
    if (url.pathname === '/oidc/.well-known/openid-configuration' && mode.discovery === 'missing-key') {
      const orig = res.end.bind(res);
      res.end = (chunk, ...rest) => {
        const conf = JSON.parse(chunk.toString());
        delete conf.revocation_endpoint;
        const out = JSON.stringify(conf);
        res.setHeader('content-length', Buffer.byteLength(out));
        return orig(out, ...rest);
      };
    }
    req.originalUrl = req.url;
    req.url = req.url.slice('/oidc'.length) || '/';
    return oidcCallback(req, res);
  }
  if (url.pathname.startsWith('/test/')) return handleTest(req, res, url);
  if (url.pathname.startsWith('/api/')) return handleApi(req, res, url);
  if (url.pathname.startsWith('/quorvaneapi/')) return handleMakerApi(req, res, url);
  const social = /^\/social\/(google|wechat)\/authorize$/.exec(url.pathname);
  if (social) {
    // the social provider asks nothing and sends its code back
    const to = new URL(url.searchParams.get('redirect_uri'));
    to.searchParams.set('code', `social-code-${url.searchParams.get('state')}`);
    to.searchParams.set('state', url.searchParams.get('state'));
    res.writeHead(302, { location: to.href });
    return res.end();
  }
  if (url.pathname === '/login_callback.html' || url.pathname.startsWith('/callback/')) {
    // the maker's page hands the provider's answer on to the application
    res.writeHead(302, { location: `${callback}${url.search}` });
    return res.end();
  }
  return json(res, 404, {});
}

let oidcCallback;
const server = https.createServer({
  cert: fs.readFileSync(process.env.TENVO_TEST_CERT),
  key: fs.readFileSync(process.env.TENVO_TEST_KEY),
}, (req, res) => {
  route(req, res).catch((err) => {
    if (!res.headersSent) json(res, err.statusCode || 500, { code: err.name || 'error', message: err.message });
    else res.end();
  });
});
server.listen(0, '127.0.0.1', () => {
  const { port } = server.address();
  origin = `https://127.0.0.1:${port}`;
  oidc = makeProvider(`${origin}/oidc`);
  oidcCallback = oidc.callback();
  process.stdout.write(`listening ${port}\n`);
});
// ends with its parent: the tests close its standard input when they stop
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
