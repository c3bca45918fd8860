// Runs the sync cases, bundled with the app's vite, in this process; they print ratios against
// baselines measured in the same run.
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { withBundledCases } from '../bundle.mjs';

const here = dirname(fileURLToPath(import.meta.url));
await withBundledCases(join(here, 'cases.ts'), (cases) => cases.run(process.argv.includes('--quick') ? 2 : 7));
