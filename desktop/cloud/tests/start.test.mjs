// Starting and stopping the local cloud: a taken port or a missing piece stops the start with one
// line naming the emulator, its port and the reason; only our own servers count as ready; a clean
// stop saves the state and the next start imports it; a failed save keeps the previous one.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { chmodSync, cpSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { initializeApp, deleteApp } from 'firebase/app';
import { connectAuthEmulator, getAuth, GoogleAuthProvider, signInWithCredential } from 'firebase/auth';
import { connectFirestoreEmulator, doc, getDocFromServer, initializeFirestore, setDoc, terminate } from 'firebase/firestore';
import { EmulatorStartError, freePort, listenerOwnedBy, savedFirestore, startEmulators } from '../emulators.mjs';

const cli = join(dirname(fileURLToPath(import.meta.url)), '..', 'emulators.mjs');

function scratch() {
  const dir = mkdtempSync(join(tmpdir(), 'dovrane-cloud-'));
  const web = join(dir, 'web');
  cpSync(join(dirname(fileURLToPath(import.meta.url)), 'fixtures', 'web'), web, { recursive: true });
  return { dir, web, remove: () => rmSync(dir, { recursive: true, force: true }) };
}

async function occupy() {
  const server = createServer();
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  return { port: server.address().port, close: () => new Promise((done) => server.close(done)) };
}

const takenCases = [
  ['firestore', 'Firestore'],
  ['auth', 'auth'],
  ['functions', 'functions'],
  ['hosting', 'hosting'],
];

for (const [name, label] of takenCases) {
  test(`a taken ${label} port stops the start with its line`, { timeout: 60_000 }, async (t) => {
    const files = scratch();
    t.after(files.remove);
    const taken = await occupy();
    t.after(taken.close);
    await assert.rejects(startEmulators({ ports: { [name]: taken.port }, hosting: files.web }), (error) => {
      assert.ok(error instanceof EmulatorStartError);
      assert.equal(error.message, `the ${label} emulator on port ${taken.port} did not start: the port is taken`);
      return true;
    });
  });
}

test('the command line prints one line and exits 1 when a port is taken', { timeout: 60_000 }, async (t) => {
  const taken = await occupy();
  t.after(taken.close);
  const child = spawn(process.execPath, [cli, '--auth-port', String(taken.port)], { stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  let err = '';
  child.stdout.on('data', (c) => { out += c; });
  child.stderr.on('data', (c) => { err += c; });
  const code = await new Promise((done) => child.on('exit', done));
  assert.equal(code, 1);
  assert.equal(out, '');
  assert.equal(err, `local cloud: the auth emulator on port ${taken.port} did not start: the port is taken\n`);
});

test('a missing Java, a missing jar and an emulator that dies during start are named', { timeout: 120_000 }, async (t) => {
  const files = scratch();
  t.after(files.remove);
  const dying = join(files.dir, 'java');
  writeFileSync(dying, '#!/bin/sh\nexit 3\n');
  chmodSync(dying, 0o755);
  const cases = [
    [{ java: join(files.dir, 'no-java') }, 'Java is not installed'],
    [{ jar: join(files.dir, 'none.jar') }, 'the emulator jar (google-cloud-cli-firestore-emulator) is missing'],
    [{ java: dying }, 'it exited during start (status 3)'],
  ];
  for (const [options, reason] of cases) {
    const port = await freePort();
    await assert.rejects(startEmulators({ ...options, functions: false, ports: { firestore: port } }), (error) => {
      assert.equal(error.message, `the Firestore emulator on port ${port} did not start: ${reason}`);
      return true;
    });
    // Nothing of that start is left listening.
    assert.equal(await new Promise((done) => {
      const probe = createServer();
      probe.once('error', () => done(false));
      probe.listen(port, '127.0.0.1', () => probe.close(() => done(true)));
    }), true);
  }
});

test('a listener counts only for the process that opened it', { timeout: 30_000 }, async (t) => {
  const ours = await occupy();
  t.after(ours.close);
  const other = spawn('sleep', ['30']);
  t.after(() => other.kill());
  assert.equal(listenerOwnedBy(ours.port, process.pid), true);
  assert.equal(listenerOwnedBy(ours.port, other.pid), false);
  assert.equal(listenerOwnedBy(await freePort(), process.pid), false);
});

async function client(emulators) {
  const app = initializeApp({ apiKey: 'demo-key', projectId: emulators.projectId }, `save-${Date.now()}-${Math.random()}`);
  const auth = getAuth(app);
  connectAuthEmulator(auth, `http://127.0.0.1:${emulators.ports.auth}`, { disableWarnings: true });
  const db = initializeFirestore(app, {});
  connectFirestoreEmulator(db, '127.0.0.1', emulators.ports.firestore);
  const credential = GoogleAuthProvider.credential(JSON.stringify({ sub: 'saved@example.com', email: 'saved@example.com' }));
  const { user } = await signInWithCredential(auth, credential);
  return { user, db, close: async () => { await terminate(db); await deleteApp(app); } };
}

test('a clean stop saves the account and its documents for the next start; a failed save keeps the last', { timeout: 300_000 }, async (t) => {
  const files = scratch();
  t.after(files.remove);
  const dataDir = join(files.dir, 'local-cloud');

  const first = await startEmulators({ functions: false, dataDir });
  let stopped = false;
  t.after(() => (stopped ? undefined : first.stop({ save: false })));
  const a = await client(first);
  await setDoc(doc(a.db, `users/${a.user.uid}/items/task_1`), { kind: 'task', title: 'kept' });
  await a.close();
  assert.deepEqual(await first.stop(), { saved: true, error: null });
  stopped = true;
  const saved = readFileSync(savedFirestore(dataDir));

  const second = await startEmulators({ functions: false, dataDir });
  const b = await client(second);
  assert.equal(b.user.uid, a.user.uid);
  const snap = await getDocFromServer(doc(b.db, `users/${b.user.uid}/items/task_1`));
  assert.equal(snap.metadata.fromCache, false);
  assert.equal(snap.get('title'), 'kept');
  await b.close();

  // The Firestore emulator dies: the export cannot run, the previous save stays in place.
  process.kill(-second.pids.firestore, 'SIGKILL');
  await new Promise((r) => setTimeout(r, 500));
  const outcome = await second.stop();
  assert.equal(outcome.saved, false);
  assert.match(outcome.error, /fetch failed|Firestore export/);
  assert.deepEqual(readFileSync(savedFirestore(dataDir)), saved);
});
