// Bundles the sync cases with the app's vite, runs them in this process and prints ratios
// against baselines measured in the same run.
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const appDir = resolve(here, '../../desktop/app');
const fromApp = createRequire(join(appDir, 'package.json'));
const { build } = await import(pathToFileURL(fromApp.resolve('vite')).href);

const result = await build({
  configFile: false,
  root: appDir,
  logLevel: 'silent',
  build: { write: false, minify: false, lib: { entry: join(here, 'cases.ts'), formats: ['es'], fileName: 'cases' } },
});
const outputs = Array.isArray(result) ? result : [result];
const chunk = outputs.flatMap((o) => o.output ?? []).find((c) => c.type === 'chunk' && c.isEntry);
if (!chunk) throw new Error('no bundle for the sync cases');
const dir = mkdtempSync(join(tmpdir(), 'dovrane-bench-sync-'));
const file = join(dir, 'cases.mjs');
writeFileSync(file, chunk.code);
try {
  const cases = await import(pathToFileURL(file).href);
  await cases.run(process.argv.includes('--quick') ? 2 : 7);
} finally {
  rmSync(dir, { recursive: true, force: true });
}
