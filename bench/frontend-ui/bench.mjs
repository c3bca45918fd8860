// Runs the day view benchmark page in chromium and prints ratios against baselines of the same run.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, existsSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, extname, join, resolve, sep } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { figure, median } from '../figure.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const appDir = resolve(here, '../../desktop/app');
const fromApp = createRequire(join(appDir, 'package.json'));
const load = (name) => import(pathToFileURL(fromApp.resolve(name)).href);

const { build } = await load('vite');
const react = (await load('@vitejs/plugin-react')).default;
const playwright = await load('playwright-core');
const chromium = playwright.chromium ?? playwright.default.chromium;

const outDir = mkdtempSync(join(tmpdir(), 'dovrane-bench-ui-'));
const modules = join(appDir, 'node_modules');
await build({
  configFile: false,
  root: join(here, 'page'),
  base: '/',
  logLevel: 'silent',
  plugins: [react()],
  // The page lives outside the app; its packages are the app's.
  resolve: { alias: [{ find: /^(react|react-dom)(\/.*)?$/, replacement: `${modules}/$1$2` }] },
  build: { outDir, emptyOutDir: true },
});

const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };
const server = createServer((req, res) => {
  const path = new URL(req.url ?? '/', 'http://127.0.0.1').pathname;
  const file = resolve(outDir, `.${path.endsWith('/') ? `${path}index.html` : path}`);
  if (!file.startsWith(outDir + sep) || !existsSync(file) || !statSync(file).isFile()) {
    res.writeHead(404).end();
    return;
  }
  res.writeHead(200, { 'Content-Type': types[extname(file)] ?? 'application/octet-stream' });
  res.end(readFileSync(file));
});
await new Promise((done) => server.listen(0, '127.0.0.1', done));
const { port } = server.address();

function chromiumPath() {
  try {
    const found = execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
    if (found !== '') return found;
  } catch {
    // Not on PATH.
  }
  return '/usr/bin/chromium';
}

const args = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking'];
if (typeof process.getuid === 'function' && process.getuid() === 0) args.push('--no-sandbox');
const browser = await chromium.launch({ executablePath: chromiumPath(), args, headless: true, timeout: 60_000 });
try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(`http://127.0.0.1:${port}/`, { waitUntil: 'load', timeout: 60_000 });
  const r = await page.evaluate(() => window.__bench);
  if (errors.length > 0) throw new Error(errors.join('\n'));
  if (r.liftedDuringDrag !== 1) throw new Error('the drag frames did not move a block');
  console.log(`day with ${r.items} items (${r.blocks} blocks drawn)`);
  const layout = median(r.layout);
  const plainMap = median(r.baselineLayout);
  console.log(`dayLayout: ${layout.toFixed(3)} ms; baseline plain mapping of the tasks ${plainMap.toFixed(3)} ms; ratio ${(layout / plainMap).toFixed(2)}; no target; median of ${r.layout.length} rounds`);
  figure({ name: 'day view render', values: r.viewRender, unit: 'ms', baselineName: 'the same items as plain rows', baselines: r.plainRender, target: 2.5 });
  figure({ name: 'drag frame changing target', values: r.dragFrame, unit: 'ms', baselineName: 'a plain-rows render', baselines: r.plainRender, target: 0.25 });
  figure({ name: 'drag frame changing target', values: r.dragFrame, unit: 'ms', target: 8 });
} finally {
  await browser.close();
  server.close();
  rmSync(outDir, { recursive: true, force: true });
}
