// The peer of the removal network's benchmark: the same model's forward on onnxruntime's CPU provider.
// node forward.js MODEL THREADS RUNS; prints one JSON line of times in milliseconds. onnxruntime-node is found
// through NODE_PATH (installed into a cache folder for benchmarking only, at the version this folder's lock file pins:
// copy package.json and package-lock.json into ~/.cache/tenvo/bench-peer and run `npm ci --ignore-scripts` there; the
// CPU runtime ships in the package, and its install script fetches more from outside the npm registry).
const ort = require('onnxruntime-node');

(async () => {
  const [model, threads = '2', runs = '5'] = process.argv.slice(2);
  let t = process.hrtime.bigint();
  const since = () => Number(process.hrtime.bigint() - t) / 1e6;
  const session = await ort.InferenceSession.create(model, {
    intraOpNumThreads: +threads,
    interOpNumThreads: 1,
    executionMode: 'sequential',
    graphOptimizationLevel: 'all',
    executionProviders: ['cpu'],
  });
  const parseMs = since();
  const data = new Float32Array(3 * 1024 * 1024);
  let seed = 1;
  for (let i = 0; i < data.length; ++i) {
    seed = (seed * 1103515245 + 12345) & 0x7fffffff;
    data[i] = seed / 0x7fffffff - 0.5;
  }
  const feeds = {[session.inputNames[0]]: new ort.Tensor('float32', data, [1, 3, 1024, 1024])};
  const times = [];
  for (let i = 0; i <= +runs; ++i) {
    t = process.hrtime.bigint();
    await session.run(feeds);
    times.push(since());
  }
  console.log(JSON.stringify({parse_ms: parseMs, first_ms: times[0], runs_ms: times.slice(1)}));
})();
