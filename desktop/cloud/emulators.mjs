// Starts the local cloud: the Firestore emulator jar on the system Java, and the auth and
// functions emulators of firebase-tools. Used by tests (startEmulators) and by `make run`.
import { spawn, execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
export const defaultPorts = { firestore: 8080, auth: 9099, functions: 5001 };
export const defaultProjectId = 'demo-dovrane';

export function firestoreJar() {
  const files = execFileSync('dpkg', ['-L', 'google-cloud-cli-firestore-emulator'], { encoding: 'utf8' });
  const jar = files.split('\n').find((line) => line.endsWith('.jar'));
  if (!jar) throw new Error('the Firestore emulator jar (google-cloud-cli-firestore-emulator) is missing');
  return jar;
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function waitForHttp(url, what, child, ms) {
  const end = Date.now() + ms;
  for (;;) {
    if (child.exitCode !== null) throw new Error(`${what} exited early (code ${child.exitCode})`);
    try {
      const res = await fetch(url, { signal: AbortSignal.timeout(2000) });
      await res.arrayBuffer();
      if (res.status < 500) return;
    } catch {
      // not listening yet
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what} at ${url}`);
    await new Promise((r) => setTimeout(r, 200));
  }
}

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
  return new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) return resolve();
    const timer = setTimeout(() => {
      try { process.kill(-child.pid, 'SIGKILL'); } catch { /* gone */ }
    }, 5000);
    child.once('exit', () => { clearTimeout(timer); resolve(); });
    try { process.kill(-child.pid, 'SIGTERM'); } catch { clearTimeout(timer); resolve(); }
  });
}

/**
 * Starts the emulators on free ports (or the given ones) and resolves when all answer.
 * `functions: false` starts only auth with Firestore, which is quicker.
 */
export async function startEmulators(options = {}) {
  const projectId = options.projectId ?? defaultProjectId;
  const ports = {
    firestore: options.ports?.firestore ?? (await freePort()),
    auth: options.ports?.auth ?? (await freePort()),
    functions: options.ports?.functions ?? (await freePort()),
  };
  const withFunctions = options.functions !== false;
  const logs = [];
  const children = [];
  const stop = async () => {
    await Promise.all(children.map(stopChild));
    rmSync(configDir, { recursive: true, force: true });
  };

  const firestore = spawn('java', [
    '-cp', firestoreJar(), 'com.google.cloud.datastore.emulator.firestore.CloudFirestore', 'start',
    '--host=127.0.0.1', `--port=${ports.firestore}`, `--rules=${join(here, 'firestore.rules')}`,
  ], { detached: true, stdio: ['ignore', 'pipe', 'pipe'] });
  children.push(firestore);
  capture(firestore, logs);

  const home = join(here, '.home');
  const configDir = join(home, `run-${ports.auth}`);
  mkdirSync(configDir, { recursive: true });
  const config = {
    emulators: {
      auth: { host: '127.0.0.1', port: ports.auth },
      ...(withFunctions ? { functions: { host: '127.0.0.1', port: ports.functions } } : {}),
      ui: { enabled: false },
      hub: { host: '127.0.0.1', port: await freePort() },
      logging: { host: '127.0.0.1', port: await freePort() },
    },
    ...(withFunctions ? { functions: { source: relative(configDir, join(here, 'functions')) } } : {}),
  };
  const configFile = join(configDir, 'firebase.json');
  writeFileSync(configFile, JSON.stringify(config, null, 2));
  const firebaseBin = join(here, 'node_modules', '.bin', 'firebase');
  const only = withFunctions ? 'auth,functions' : 'auth';
  const tools = spawn(firebaseBin, ['emulators:start', '--only', only, '--project', projectId, '--config', configFile], {
    cwd: configDir,
    detached: true,
    stdio: ['ignore', 'pipe', 'pipe'],
    env: {
      ...process.env,
      CI: 'true',
      HOME: home,
      XDG_CONFIG_HOME: join(home, '.config'),
      FIRESTORE_EMULATOR_HOST: `127.0.0.1:${ports.firestore}`,
      FIREBASE_AUTH_EMULATOR_HOST: `127.0.0.1:${ports.auth}`,
    },
  });
  children.push(tools);
  capture(tools, logs);

  try {
    const wait = options.timeoutMs ?? 90_000;
    await waitForHttp(`http://127.0.0.1:${ports.firestore}/`, 'the Firestore emulator', firestore, wait);
    await waitForHttp(`http://127.0.0.1:${ports.auth}/`, 'the auth emulator', tools, wait);
    if (withFunctions) {
      await waitForFunctions(projectId, ports.functions, tools, wait);
    }
  } catch (error) {
    await stop();
    throw new Error(`${error.message}\n${logs.slice(-40).join('\n')}`);
  }
  return { projectId, ports, host: '127.0.0.1', logs, stop };
}

// The functions emulator answers HTTP before it has loaded the code: wait until a callable answers.
async function waitForFunctions(projectId, port, child, ms) {
  const url = `http://127.0.0.1:${port}/${projectId}/us-central1/notifyPeers`;
  const end = Date.now() + ms;
  for (;;) {
    if (child.exitCode !== null) throw new Error(`the functions emulator exited early (code ${child.exitCode})`);
    try {
      const res = await fetch(url, {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify({ data: {} }),
        signal: AbortSignal.timeout(5000),
      });
      const body = await res.text();
      if (body.includes('unauthenticated') || body.includes('UNAUTHENTICATED')) return;
    } catch {
      // not ready yet
    }
    if (Date.now() > end) throw new Error(`timed out waiting for the functions emulator at ${url}`);
    await new Promise((r) => setTimeout(r, 300));
  }
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const fixed = process.argv.includes('--default-ports');
  const emulators = await startEmulators(fixed ? { ports: defaultPorts } : {});
  console.log(JSON.stringify({ projectId: emulators.projectId, ports: emulators.ports }));
  const quit = async () => { await emulators.stop(); process.exit(0); };
  process.on('SIGINT', quit);
  process.on('SIGTERM', quit);
}
