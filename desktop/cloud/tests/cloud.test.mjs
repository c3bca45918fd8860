// The local cloud as the planner meets it: rules per user and the two callables.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { initializeApp, deleteApp } from 'firebase/app';
import { connectAuthEmulator, getAuth, GoogleAuthProvider, signInWithCredential, signInWithCustomToken, signOut } from 'firebase/auth';
import { connectFirestoreEmulator, doc, getDocFromServer, initializeFirestore, setDoc, terminate } from 'firebase/firestore';
import { connectFunctionsEmulator, getFunctions, httpsCallable } from 'firebase/functions';
import { startEmulators } from '../emulators.mjs';

let emulators;
let app;
let auth;
let db;
let functions;

before(async () => {
  emulators = await startEmulators();
  app = initializeApp({ apiKey: 'demo-key', projectId: emulators.projectId, authDomain: '127.0.0.1' }, `t${Date.now()}`);
  auth = getAuth(app);
  connectAuthEmulator(auth, `http://127.0.0.1:${emulators.ports.auth}`, { disableWarnings: true });
  db = initializeFirestore(app, {});
  connectFirestoreEmulator(db, '127.0.0.1', emulators.ports.firestore);
  functions = getFunctions(app);
  connectFunctionsEmulator(functions, '127.0.0.1', emulators.ports.functions);
}, { timeout: 120_000 });

after(async () => {
  if (db) await terminate(db);
  if (app) await deleteApp(app);
  if (emulators) await emulators.stop();
});

async function signInAs(sub) {
  const credential = GoogleAuthProvider.credential(JSON.stringify({ sub, email: `${sub}@example.com` }));
  return (await signInWithCredential(auth, credential)).user;
}

test('a user reads and writes only their own tree', { timeout: 60_000 }, async () => {
  const user = await signInAs('alice');
  await setDoc(doc(db, `users/${user.uid}/items/task_1`), { id: '1', kind: 'task' });
  const snap = await getDocFromServer(doc(db, `users/${user.uid}/items/task_1`));
  assert.equal(snap.metadata.fromCache, false);
  assert.equal(snap.get('kind'), 'task');
  await assert.rejects(setDoc(doc(db, 'users/someone-else/items/task_1'), { id: '1' }), /permission/i);
  await signOut(auth);
  await assert.rejects(getDocFromServer(doc(db, `users/${user.uid}/items/task_1`)), /permission/i);
});

test('desktopSignInToken mints a token that signs the same user in', { timeout: 60_000 }, async () => {
  const user = await signInAs('bob');
  const mint = httpsCallable(functions, 'desktopSignInToken');
  const { data } = await mint();
  assert.equal(typeof data.token, 'string');
  await signOut(auth);
  const again = await signInWithCustomToken(auth, data.token);
  assert.equal(again.user.uid, user.uid);
  await signOut(auth);
  await assert.rejects(mint(), /unauthenticated|sign in first/i);
});

test('notifyPeers checks its caller and argument, in both regions', { timeout: 60_000 }, async () => {
  const notify = httpsCallable(functions, 'notifyPeers');
  const regional = getFunctions(app, 'asia-northeast3');
  connectFunctionsEmulator(regional, '127.0.0.1', emulators.ports.functions);
  const notifyThere = httpsCallable(regional, 'notifyPeers');
  await assert.rejects(notifyThere({ installationId: 'x' }), /unauthenticated|sign in first/i);
  await assert.rejects(notify({ installationId: 'x' }), /unauthenticated|sign in first/i);
  await signInAs('carol');
  assert.deepEqual((await notify({ installationId: 'install-1' })).data, { ok: true });
  assert.deepEqual((await notifyThere({ installationId: 'install-1' })).data, { ok: true });
  await assert.rejects(notify({}), /invalid-argument|installationId/);
  await signOut(auth);
});
