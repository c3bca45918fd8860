// Bundles the occurrence cases with the app's vite, runs them here and prints the figure's line.
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { figure } from '../figure.mjs';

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
const chunk = (Array.isArray(result) ? result : [result]).flatMap((o) => o.output ?? []).find((c) => c.type === 'chunk' && c.isEntry);
if (!chunk) throw new Error('no bundle for the occurrence cases');
const dir = mkdtempSync(join(tmpdir(), 'dovrane-bench-model-'));
const file = join(dir, 'cases.mjs');
writeFileSync(file, chunk.code);
try {
  const cases = await import(pathToFileURL(file).href);
  const { keys, occurrences } = cases.run(7);
  const ok = figure({ name: 'occursOn over a year of days (100 tasks)', values: occurrences, unit: 'ms',
    baselineName: 'walking the day keys', baselines: keys, target: 10 });
  process.exitCode = ok ? 0 : 1;
} finally {
  rmSync(dir, { recursive: true, force: true });
}
