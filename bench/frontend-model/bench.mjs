// Runs the occurrence cases, bundled with the app's vite, and prints the figure's line.
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { withBundledCases } from '../bundle.mjs';
import { figure } from '../figure.mjs';

const here = dirname(fileURLToPath(import.meta.url));
await withBundledCases(join(here, 'cases.ts'), (cases) => {
  const { keys, occurrences } = cases.run(7);
  const ok = figure({ name: 'occursOn over a year of days (100 tasks)', values: occurrences, unit: 'ms',
    baselineName: 'walking the day keys', baselines: keys, target: 10 });
  process.exitCode = ok ? 0 : 1;
});
