// Starts the local cloud: the Firestore emulator jar on the system Java, and the auth, functions and
// hosting emulators of firebase-tools. Used by tests (startEmulators) and by `make run` (the command
// line at the end). Each emulator is ready only when it answers its own health check from a socket
// that belongs to the process started here; the saved state is imported at start and, on a clean
// stop, exported to a fresh folder that then replaces the previous save.
import { spawn, execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readdirSync, readlinkSync, realpathSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { basename, dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const baseConfig = JSON.parse(readFileSync(join(here, 'firebase.json'), 'utf8'));
export const defaultPorts = {
  firestore: baseConfig.emulators.firestore.port,
  auth: baseConfig.emulators.auth.port,
  functions: baseConfig.emulators.functions.port,
  hosting: baseConfig.emulators.hosting.port,
};
export const defaultProjectId = 'demo-dovrane';
export const emulatorNames = { firestore: 'Firestore', auth: 'auth', functions: 'functions', hosting: 'hosting' };
const host = '127.0.0.1';

/** A start that failed: which emulator, on which port, and why. */
export class EmulatorStartError extends Error {
  constructor(emulator, port, reason) {
    super(`the ${emulatorNames[emulator]} emulator on port ${port} did not start: ${reason}`);
    this.emulator = emulator;
    this.port = port;
    this.reason = reason;
    this.logs = [];
  }
}

export function firestoreJar() {
  let files = '';
  try {
    files = execFileSync('dpkg', ['-L', 'google-cloud-cli-firestore-emulator'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
  } catch {
    // not installed
  }
  return files.split('\n').find((line) => line.endsWith('.jar')) ?? null;
}

export function freePort() {
  return new Promise((resolvePort, reject) => {
    const server = createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, host, () => {
      const { port } = server.address();
      server.close(() => resolvePort(port));
    });
  });
}

/** Null when the port can be listened on, else the reason it cannot. */
export function portProblem(port) {
  return new Promise((done) => {
    const server = createServer();
    server.once('error', (error) => done(error.code === 'EADDRINUSE' ? 'the port is taken' : `the port cannot be used (${error.code})`));
    server.listen({ port, host, exclusive: true }, () => server.close(() => done(null)));
  });
}

// The inodes of the sockets listening on the port (IPv4 and IPv6).
function listeningInodes(port) {
  const inodes = new Set();
  const hexPort = port.toString(16).toUpperCase().padStart(4, '0');
  for (const table of ['/proc/net/tcp', '/proc/net/tcp6']) {
    let text = '';
    try { text = readFileSync(table, 'utf8'); } catch { continue; }
    for (const line of text.split('\n').slice(1)) {
      const fields = line.trim().split(/\s+/);
      if (fields.length < 10 || fields[3] !== '0A') continue;
      if (fields[1].split(':')[1] === hexPort) inodes.add(fields[9]);
    }
  }
  return inodes;
}

// The process and all its descendants.
function processTree(root) {
  const parents = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      parents.set(Number(entry), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch { /* gone */ }
  }
  const tree = new Set([root]);
  for (let grew = true; grew;) {
    grew = false;
    for (const [pid, parent] of parents) {
      if (!tree.has(pid) && tree.has(parent)) { tree.add(pid); grew = true; }
    }
  }
  return tree;
}

/** Whether the socket listening on the port belongs to the process `pid` or one of its children. */
export function listenerOwnedBy(port, pid) {
  const inodes = listeningInodes(port);
  if (inodes.size === 0) return false;
  for (const member of processTree(pid)) {
    let fds = [];
    try { fds = readdirSync(`/proc/${member}/fd`); } catch { continue; }
    for (const fd of fds) {
      try {
        const match = /^socket:\[(\d+)\]$/.exec(readlinkSync(`/proc/${member}/fd/${fd}`));
        if (match && inodes.has(match[1])) return true;
      } catch { /* closed meanwhile */ }
    }
  }
  return false;
}

async function fetchText(url, init = {}) {
  const res = await fetch(url, { ...init, signal: AbortSignal.timeout(5000) });
  return { status: res.status, body: await res.text() };
}

// Each emulator's own answer: what only that server says.
export const healthChecks = {
  firestore: async ({ port }) => {
    const { status, body } = await fetchText(`http://${host}:${port}/`);
    return status === 200 && body.trim() === 'Ok';
  },
  auth: async ({ port }) => {
    const { body } = await fetchText(`http://${host}:${port}/`);
    try { return JSON.parse(body)?.authEmulator?.ready === true; } catch { return false; }
  },
  // The functions emulator answers HTTP before it has loaded the code: wait until our callable
  // refuses an anonymous call.
  functions: async ({ port, projectId }) => {
    const { body } = await fetchText(`http://${host}:${port}/${projectId}/us-central1/notifyPeers`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ data: {} }),
    });
    return /unauthenticated/i.test(body);
  },
  // The web planner's page, also under a path only the single-page rewrite serves.
  hosting: async ({ port, page }) => {
    for (const path of ['/', '/desktop-sign-in']) {
      const { status, body } = await fetchText(`http://${host}:${port}${path}`);
      if (status !== 200 || body !== page) return false;
    }
    return true;
  },
};

function capture(child, lines) {
  const keep = (chunk) => {
    for (const line of String(chunk).split('\n')) {
      if (line.trim()) lines.push(line);
      if (lines.length > 200) lines.shift();
    }
  };
  child.stdout?.on('data', keep);
  child.stderr?.on('data', keep);
}

function stopChild(child) {
  return new Promise((done) => {
    if (child.pid === undefined || child.exitCode !== null || child.signalCode !== null) return done();
    const timer = setTimeout(() => {
      try { process.kill(-child.pid, 'SIGKILL'); } catch { /* gone */ }
    }, 10_000);
    child.once('exit', () => { clearTimeout(timer); done(); });
    try { process.kill(-child.pid, 'SIGTERM'); } catch { clearTimeout(timer); done(); }
  });
}

function running(pid) {
  try { process.kill(pid, 0); return true; } catch (error) { return error.code === 'EPERM'; }
}

/**
 * Builds for the emulators talk to them on the default ports, so the tests that run such a build
 * take turns on this machine: waits for the turn and for the ports to be free; returns the release.
 */
export async function holdDefaultPorts({ timeoutMs = 900_000 } = {}) {
  const lock = join(tmpdir(), 'dovrane-default-emulator-ports.lock');
  const end = Date.now() + timeoutMs;
  const later = async (what) => {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 1000));
  };
  for (;;) {
    try {
      mkdirSync(lock);
      writeFileSync(join(lock, 'pid'), String(process.pid));
      break;
    } catch (error) {
      if (error.code !== 'EEXIST') throw error;
      let owner = 0;
      try { owner = Number(readFileSync(join(lock, 'pid'), 'utf8')); } catch { /* being written */ }
      if (owner > 0 && !running(owner)) { rmSync(lock, { recursive: true, force: true }); continue; }
      await later('the turn on the default emulator ports');
    }
  }
  const release = () => rmSync(lock, { recursive: true, force: true });
  try {
    for (;;) {
      const taken = [];
      for (const port of Object.values(defaultPorts)) if (await portProblem(port)) taken.push(port);
      if (taken.length === 0) return release;
      await later(`the default emulator ports ${taken.join(', ')} to be free`);
    }
  } catch (error) {
    release();
    throw error;
  }
}

// The saved state's layout: the Firestore export and the firebase-tools export (auth).
export function savedFirestore(dir) { return join(dir, 'firestore', 'firestore.overall_export_metadata'); }
export function savedTools(dir) { return join(dir, 'tools'); }

// A swap cut short leaves the previous save beside the folder: take it back.
function recoverSave(dataDir) {
  if (existsSync(dataDir)) return;
  const parent = dirname(dataDir);
  if (!existsSync(parent)) return;
  const old = readdirSync(parent).filter((name) => name.startsWith(`${basename(dataDir)}.old-`)).sort().pop();
  if (old) renameSync(join(parent, old), dataDir);
}

/**
 * Starts the emulators on free ports (or the given ones) and resolves when each answers its own
 * health check. Options: `functions: false` (auth with Firestore only, quicker); `hosting`, a folder
 * to serve as the web planner; `dataDir`, a folder whose save is imported now and replaced by
 * `stop({ save: true })`. Rejects with an EmulatorStartError; nothing is left running then.
 */
export async function startEmulators(options = {}) {
  const projectId = options.projectId ?? defaultProjectId;
  const withFunctions = options.functions !== false;
  const hostingDir = options.hosting ? resolve(options.hosting) : null;
  const dataDir = options.dataDir ? resolve(options.dataDir) : null;
  const wanted = ['firestore', 'auth', ...(withFunctions ? ['functions'] : []), ...(hostingDir ? ['hosting'] : [])];
  const ports = {};
  for (const name of ['firestore', 'auth', 'functions', 'hosting']) {
    // Callers pass every port on as a setting, also those of emulators not started.
    ports[name] = options.ports?.[name] ?? (await freePort());
  }
  for (const name of wanted) {
    const problem = await portProblem(ports[name]);
    if (problem) throw new EmulatorStartError(name, ports[name], problem);
  }
  let page = null;
  if (hostingDir) {
    try { page = readFileSync(join(hostingDir, 'index.html'), 'utf8'); } catch {
      throw new EmulatorStartError('hosting', ports.hosting, `no web planner at ${hostingDir} (build it first)`);
    }
  }
  const jar = options.jar ?? firestoreJar();
  if (!jar || !existsSync(jar)) {
    throw new EmulatorStartError('firestore', ports.firestore, 'the emulator jar (google-cloud-cli-firestore-emulator) is missing');
  }
  if (dataDir) { recoverSave(dataDir); mkdirSync(dirname(dataDir), { recursive: true }); }

  const logs = [];
  const children = [];
  const home = join(here, '.home');
  const configDir = join(home, `run-${process.pid}-${ports.auth}`);
  mkdirSync(configDir, { recursive: true });
  // Every other port the emulators open is chosen here, each once, so two local clouds never meet.
  const helperPorts = [];
  while (helperPorts.length < 5) {
    const port = await freePort();
    if (!helperPorts.includes(port) && !Object.values(ports).includes(port)) helperPorts.push(port);
  }
  const [hubPort, websocketPort, ...toolPorts] = helperPorts;
  const stopAll = async () => {
    await Promise.all(children.map(stopChild));
    rmSync(configDir, { recursive: true, force: true });
  };
  const failed = new Map();  // child -> why it ended or could not start
  const watch = (child, what) => {
    child.once('error', (error) => failed.set(child, error.code === 'ENOENT' ? `${what} is not installed` : error.message));
    child.once('exit', (code, signal) => failed.set(child, `it exited during start (${signal ?? `status ${code}`})`));
  };

  const firestoreArgs = [
    '-cp', jar, 'com.google.cloud.datastore.emulator.firestore.CloudFirestore', 'start',
    `--host=${host}`, `--port=${ports.firestore}`, `--websocket_port=${websocketPort}`, `--rules=${join(here, 'firestore.rules')}`,
  ];
  if (dataDir && existsSync(savedFirestore(dataDir))) firestoreArgs.push(`--import-data=${savedFirestore(dataDir)}`);
  const firestore = spawn(options.java ?? 'java', firestoreArgs, { detached: true, stdio: ['ignore', 'pipe', 'pipe'] });
  children.push(firestore);
  capture(firestore, logs);
  watch(firestore, 'Java');

  const only = wanted.filter((name) => name !== 'firestore');
  const emulators = { ui: { enabled: false }, singleProjectMode: true, hub: { host, port: hubPort } };
  for (const name of only) emulators[name] = { host, port: ports[name] };
  ['logging', 'eventarc', 'tasks'].forEach((name, i) => { emulators[name] = { host, port: toolPorts[i] }; });
  const config = { emulators };
  if (withFunctions) config.functions = { ...baseConfig.functions, source: relative(configDir, join(here, baseConfig.functions.source)) };
  if (hostingDir) config.hosting = { ...baseConfig.hosting, public: relative(configDir, hostingDir) };
  const configFile = join(configDir, 'firebase.json');
  writeFileSync(configFile, JSON.stringify(config, null, 2));
  const toolsArgs = ['emulators:start', '--only', only.join(','), '--project', projectId, '--config', configFile];
  if (dataDir && existsSync(join(savedTools(dataDir), 'firebase-export-metadata.json'))) toolsArgs.push('--import', savedTools(dataDir));
  const tools = spawn(join(here, 'node_modules', '.bin', 'firebase'), toolsArgs, {
    cwd: configDir,
    detached: true,
    stdio: ['ignore', 'pipe', 'pipe'],
    env: {
      ...process.env,
      CI: 'true',
      HOME: home,
      XDG_CONFIG_HOME: join(home, '.config'),
      FIRESTORE_EMULATOR_HOST: `${host}:${ports.firestore}`,
      FIREBASE_AUTH_EMULATOR_HOST: `${host}:${ports.auth}`,
    },
  });
  children.push(tools);
  capture(tools, logs);
  watch(tools, 'firebase-tools');

  const owner = (name) => (name === 'firestore' ? firestore : tools);
  const waitFor = async (name) => {
    const end = Date.now() + (options.timeoutMs ?? 90_000);
    const child = owner(name);
    for (;;) {
      if (failed.has(child)) throw new EmulatorStartError(name, ports[name], failed.get(child));
      let healthy = false;
      try { healthy = await healthChecks[name]({ port: ports[name], projectId, page }); } catch { /* not listening yet */ }
      if (healthy) {
        if (listenerOwnedBy(ports[name], child.pid)) return;
        throw new EmulatorStartError(name, ports[name], 'another server answers on the port');
      }
      if (Date.now() > end) throw new EmulatorStartError(name, ports[name], 'it did not answer its health check in time');
      await new Promise((r) => setTimeout(r, 250));
    }
  };
  try {
    await Promise.all(wanted.map(waitFor));
  } catch (error) {
    await stopAll();
    error.logs = logs.slice(-40);
    throw error;
  }

  let stopping = false;
  // An emulator that dies after the start is reported once.
  firestore.once('exit', () => { if (!stopping) options.onExit?.('firestore'); });
  tools.once('exit', () => { if (!stopping) options.onExit?.('auth'); });

  const save = async () => {
    const next = `${dataDir}.next-${process.pid}`;
    rmSync(next, { recursive: true, force: true });
    mkdirSync(next, { recursive: true });
    try {
      const exported = await fetch(`http://${host}:${hubPort}/_admin/export`, {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify({ path: savedTools(next), initiatedBy: 'exit' }),
        signal: AbortSignal.timeout(60_000),
      });
      if (!exported.ok) throw new Error(`the auth export answered ${exported.status}: ${(await exported.text()).slice(0, 200)}`);
      const store = await fetch(`http://${host}:${ports.firestore}/emulator/v1/projects/${projectId}:export`, {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify({ database: `projects/${projectId}/databases/(default)`, export_directory: next, export_name: 'firestore' }),
        signal: AbortSignal.timeout(60_000),
      });
      if (!store.ok) throw new Error(`the Firestore export answered ${store.status}: ${(await store.text()).slice(0, 200)}`);
      if (!existsSync(savedFirestore(next)) || !existsSync(join(savedTools(next), 'firebase-export-metadata.json'))) {
        throw new Error('the export wrote no files');
      }
      // Swap: the previous save goes only once the new one is in place.
      const old = `${dataDir}.old-${process.pid}`;
      if (existsSync(dataDir)) renameSync(dataDir, old);
      renameSync(next, dataDir);
      rmSync(old, { recursive: true, force: true });
    } catch (error) {
      rmSync(next, { recursive: true, force: true });
      throw error;
    }
  };

  /** Stops everything; with `save` (the default when a data folder is set) exports first. */
  const stop = async ({ save: wantSave = dataDir !== null } = {}) => {
    stopping = true;
    let outcome = { saved: false, error: null };
    if (wantSave && dataDir) {
      try {
        await save();
        outcome = { saved: true, error: null };
      } catch (error) {
        outcome = { saved: false, error: error.message };
      }
    }
    await stopAll();
    return outcome;
  };
  return { projectId, ports, host, logs, dataDir, stop, pids: { firestore: firestore.pid, tools: tools.pid } };
}

function parseArgs(argv) {
  const out = { ports: {} };
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    const portOf = /^--(\w+)-port$/.exec(arg);
    if (arg === '--default-ports') Object.assign(out.ports, defaultPorts);
    else if (arg === '--hosting') out.hosting = argv[++i];
    else if (arg === '--data') out.dataDir = argv[++i];
    else if (arg === '--ready-file') out.readyFile = argv[++i];
    else if (portOf && emulatorNames[portOf[1]]) out.ports[portOf[1]] = Number(argv[++i]);
    else throw new Error(`unknown argument ${arg}`);
  }
  return out;
}

// Run as a command also when reached through a symbolic link.
if (process.argv[1] && realpathSync(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const args = parseArgs(process.argv.slice(2));
  let emulators = null;
  let quitRequested = false;
  const quit = async () => {
    if (!emulators) { quitRequested = true; return; }  // still starting: stop once it is up
    const running = emulators;
    emulators = null;
    const { saved, error } = await running.stop();
    if (running.dataDir) {
      if (saved) console.log(`local cloud: saved to ${running.dataDir}`);
      else console.error(`local cloud: could not save (${error}); the previous save in ${running.dataDir} is kept`);
    }
    process.exit(saved || !running.dataDir ? 0 : 1);
  };
  process.on('SIGINT', quit);
  process.on('SIGTERM', quit);
  try {
    emulators = await startEmulators({
      ...args,
      onExit: (name) => console.error(`local cloud: the ${emulatorNames[name]} emulator stopped unexpectedly`),
    });
  } catch (error) {
    console.error(`local cloud: ${error.message}`);
    process.exit(1);
  }
  const { ports } = emulators;
  const hosting = args.hosting ? `, web planner http://${host}:${ports.hosting}` : '';
  console.log(`local cloud ready: Firestore ${ports.firestore}, auth ${ports.auth}, functions ${ports.functions}${hosting}`);
  if (args.readyFile) writeFileSync(args.readyFile, JSON.stringify({ projectId: emulators.projectId, ports }));
  if (quitRequested) await quit();
}
