// Bundles a benchmark's cases with the app's own vite (its resolution and aliases), loads the
// bundle in this process and hands it to `run`; the bundle's folder is removed afterwards.
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { basename, dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const appDir = resolve(dirname(fileURLToPath(import.meta.url)), '../desktop/app');

export async function withBundledCases(entry, run) {
  const fromApp = createRequire(join(appDir, 'package.json'));
  const { build } = await import(pathToFileURL(fromApp.resolve('vite')).href);
  const result = await build({
    configFile: false,
    root: appDir,
    logLevel: 'silent',
    build: { write: false, minify: false, lib: { entry, formats: ['es'], fileName: 'cases' } },
  });
  const chunk = (Array.isArray(result) ? result : [result]).flatMap((o) => o.output ?? []).find((c) => c.type === 'chunk' && c.isEntry);
  if (!chunk) throw new Error(`no bundle for ${entry}`);
  const dir = mkdtempSync(join(tmpdir(), `dovrane-bench-${basename(dirname(entry))}-`));
  const file = join(dir, 'cases.mjs');
  writeFileSync(file, chunk.code);
  try {
    return await run(await import(pathToFileURL(file).href));
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}
