// `make run` on a built tree, timed from the command to the signed-in planner's day view showing a
// stored plan of 500 tasks, against the bare application start (the same build with empty data
// folders and no cloud, to its sign-in screen) measured in the same rounds.
//
// Once, untimed: the local cloud is started, the planner signed in through the local sign-in page,
// one task added in its editor and the plan filled up through the planner's own cloud store; then
// everything is stopped cleanly, which saves the cloud. Each round runs scripts/run itself (what
// `make run` runs: its dependency check, its no-op build, the local cloud from the save, the planner)
// as the program WebKitWebDriver starts, so the page can be watched; the planner is then quit as the
// user quits it, and scripts/run saves the cloud for the next round.
import { mkdirSync, mkdtempSync, existsSync, readFileSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { defaultPorts, defaultProjectId, holdDefaultPorts, portProblem } from '../../desktop/cloud/emulators.mjs';
import { alive, binaryPath, childrenOf, launchApp, waitFor } from '../../desktop/shell/tests/integration/harness.mjs';
import { addTask, dayView, keptHome, launchChromium, recordingOpener, screenOf, signInThroughBrowser, startCloud, tasksShown } from '../../desktop/shell/tests/integration/localcloud.mjs';
import { figure, median } from '../figure.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, '../..');
const appDir = join(root, 'desktop/app');
const rounds = Math.max(5, Number(process.env.BENCH_ROUNDS ?? 5));
const count = 500;
const email = 'bench@example.com';
const titleOf = (i) => `Bench task ${String(i).padStart(3, '0')}`;

/** The seeding module, bundled by the app's vite for node with the app's packages beside it. */
async function loadSeed(dir) {
  const { build } = await import(pathToFileURL(createRequire(join(appDir, 'package.json')).resolve('vite')).href);
  const result = await build({
    configFile: false,
    root: appDir,
    logLevel: 'silent',
    // The cloud SDK stays outside the bundle: node loads its own build of it.
    build: { ssr: join(here, 'seed.ts'), write: false, minify: false, rolldownOptions: { external: [/^firebase(\/|$)/] } },
  });
  const chunk = (Array.isArray(result) ? result : [result]).flatMap((o) => o.output ?? []).find((c) => c.type === 'chunk' && c.isEntry);
  if (!chunk) throw new Error('no bundle for the seeding module');
  symlinkSync(join(appDir, 'node_modules'), join(dir, 'node_modules'));
  const file = join(dir, 'seed.mjs');
  writeFileSync(file, chunk.code);
  return import(pathToFileURL(file).href);
}

/** Every process under `pid`. */
const descendants = (pid) => childrenOf(pid).flatMap((child) => [child, ...descendants(child)]);
const programOf = (pid) => { try { return readFileSync(`/proc/${pid}/comm`, 'utf8').trim(); } catch { return null; } };

/**
 * Quits the planner under scripts/run as the user does, so that scripts/run saves the cloud and
 * ends; whatever of its processes is still there after that is killed.
 */
async function quitRun(run) {
  const tree = descendants(run.pid);
  try {
    for (const pid of tree) if (programOf(pid) === 'dovrane') process.kill(pid, 'SIGTERM');
    await waitFor(() => !alive(run.pid), { timeout: 120_000, interval: 200, what: 'scripts/run to save the cloud and end' });
  } finally {
    for (const pid of tree) if (alive(pid)) try { process.kill(pid, 'SIGKILL'); } catch { /* gone */ }
    await run.stop();
  }
}

const shown = async (app) => (await dayView(app)) && (await tasksShown(app)) === count;

const dir = mkdtempSync(join(tmpdir(), 'dovrane-bench-localcloud-'));
const release = await holdDefaultPorts();
let cloud = null;
let app = null;
try {
  const dataDir = join(dir, 'local-cloud');
  const appHome = keptHome(dir);
  const opener = recordingOpener(dir);
  const env = { ...appHome, PATH: opener.path };
  const seedDir = join(dir, 'seed');
  mkdirSync(seedDir);
  const { seed } = await loadSeed(seedDir);

  cloud = await startCloud(dataDir);
  app = await launchApp({ env });
  const browser = await launchChromium();
  try {
    await signInThroughBrowser(app, opener, browser, email);
  } finally {
    await browser.close();
  }
  await waitFor(() => dayView(app), { timeout: 120_000, what: 'the day view in the planner' });
  await addTask(app, titleOf(1));
  // Asked again while the planner's task is not in the cloud yet (null); a seeding cut short part
  // way would leave more tasks than the plan, which the count in the page then shows.
  const written = await waitFor(() => seed({ projectId: defaultProjectId, ports: defaultPorts, email, first: titleOf(1), count, titleOf }),
    { timeout: 120_000, interval: 1_000, what: 'the planner to upload its task' });
  if (written !== count - 1) throw new Error(`the cloud store wrote ${written} of ${count - 1} tasks`);
  await waitFor(() => shown(app), { timeout: 120_000, interval: 500, what: `the planner to show ${count} tasks` });
  await app.stop();
  app = null;
  const saved = await cloud.stop();
  cloud = null;
  if (saved.code !== 0) throw new Error(`the local cloud did not save:\n${saved.out}`);

  const runEnv = { ...appHome, PATH: opener.path, BUILD_DIR: dirname(binaryPath()), DOVRANE_CLOUD_DATA: dataDir };
  // One `make run`: [ms to the plan shown, ms to the planner connected to the driver].
  const makeRun = async () => {
    await waitFor(async () => {
      for (const port of Object.values(defaultPorts)) if (await portProblem(port)) return false;
      return true;
    }, { timeout: 60_000, what: 'the stopped cloud\'s ports' });
    rmSync(opener.record, { force: true });
    const run = await launchApp({ binary: join(root, 'scripts/run'), plain: true, env: runEnv });
    try {
      const connectedAt = Date.now();
      await waitFor(() => shown(run), { timeout: 180_000, interval: 20, what: `the signed-in planner with ${count} tasks` });
      const times = [Date.now() - run.launchedAt, connectedAt - run.launchedAt];
      if ((await screenOf(run)) === 'signIn' || existsSync(opener.record)) throw new Error('the planner was not signed in from its storage');
      return times;
    } finally {
      await quitRun(run);
    }
  };

  // One start first, not counted: right after the preparation it measured up to twice the others.
  await makeRun();
  const runs = [];
  const bare = [];
  const connected = [];
  for (let i = 0; i < rounds; i++) {
    // Bare: the application alone with empty data folders, to its first screen.
    app = await launchApp({ plain: true });
    await waitFor(async () => (await screenOf(app)) === 'signIn', { timeout: 120_000, interval: 20, what: 'the sign-in screen' });
    bare.push(Date.now() - app.launchedAt);
    await app.stop();
    app = null;

    const [ms, connectedMs] = await makeRun();
    runs.push(ms);
    connected.push(connectedMs);
  }

  const ok = figure({ name: `make run to a signed-in planner with ${count} stored tasks`, values: runs, unit: 'ms',
    baselineName: 'bare application start', baselines: bare, target: 14,
    note: `the ratio is the cost of the local cloud's start, the stored sign-in and the plan's first sync; the planner connected after ${median(connected)} ms` });
  process.exitCode = ok ? 0 : 1;
} finally {
  await app?.stop().catch(() => {});
  await cloud?.stop().catch(() => {});
  release();
  rmSync(dir, { recursive: true, force: true });
}
