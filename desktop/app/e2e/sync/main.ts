// Test page: the planner store and the sync engine on the cloud store, in the browser,
// against the local emulators with forced long polling. Test code only.
import { GoogleAuthProvider, signInWithCredential } from 'firebase/auth';
import { doc, getDocFromServer } from 'firebase/firestore';
import { makeAppData, makeList, makeProfile, makeTask } from '../../src/model/records';
import { PlannerStore } from '../../src/store/plannerStore';
import { DeviceStorage } from '../../src/store/storage';
import { setUpFirebase } from '../../src/account/cloud';
import { SyncEngine } from '../../src/sync/engine';
import { SyncRemoteError } from '../../src/sync/errors';
import { RemoteStore } from '../../src/sync/remoteStore';
import { SyncStateStorage } from '../../src/sync/state';

const query = new URLSearchParams(location.search);
const cloud = setUpFirebase(
  'emulator',
  {
    DOVRANE_FIREBASE_PROJECT_ID: query.get('project') ?? undefined,
    DOVRANE_EMULATOR_AUTH_PORT: query.get('auth') ?? undefined,
    DOVRANE_EMULATOR_FIRESTORE_PORT: query.get('firestore') ?? undefined,
  },
  { forceLongPolling: true },
);
const remote = new RemoteStore(cloud.db);
let store: PlannerStore | null = null;
let engine: SyncEngine | null = null;

const page = {
  longPolling: () => (cloud.db as unknown as { _getSettings(): { experimentalForceLongPolling?: boolean } })._getSettings().experimentalForceLongPolling === true,

  async signIn(sub: string): Promise<string> {
    const credential = GoogleAuthProvider.credential(JSON.stringify({ sub, email: `${sub}@example.com` }));
    return (await signInWithCredential(cloud.auth, credential)).user.uid;
  },

  async start(uid: string, profileID: string): Promise<boolean> {
    store = new PlannerStore(new DeviceStorage('device', localStorage));
    store.update(() =>
      makeAppData({ profiles: [makeProfile({ id: profileID, name: 'Browser', lists: [makeList({ id: `${profileID}-L`, name: 'Inbox' })] })], activeID: profileID, onboarded: true }),
    );
    engine = new SyncEngine({ store, remote, storage: new SyncStateStorage('device', localStorage), debounceMs: 200 });
    return engine.start(uid);
  },

  addTask(id: string, title: string): void {
    store!.update((d) => ({ ...d, profiles: d.profiles.map((p, i) => (i === 0 ? { ...p, tasks: [...p.tasks, makeTask({ id, title, date: '2026-03-01' })] } : p)) }));
  },

  titles: () => (store?.data.profiles.flatMap((p) => p.tasks.map((t) => t.title)) ?? []).sort(),
  profiles: () => store?.data.profiles.map((p) => p.id) ?? [],
  status: () => engine?.status.type ?? 'none',
  dirty: () => engine?.syncState.dirty.size ?? -1,
  storedState: () => localStorage.getItem('dovrane:v1:device:state'),

  async serverRead(uid: string, id: string): Promise<{ fromCache: boolean; exists: boolean; kind: unknown }> {
    const snap = await getDocFromServer(doc(cloud.db, 'users', uid, 'items', id));
    return { fromCache: snap.metadata.fromCache, exists: snap.exists(), kind: snap.get('kind') };
  },

  async fetchOther(uid: string): Promise<string> {
    try {
      await remote.fetch(uid, 0);
      return 'read';
    } catch (error) {
      return error instanceof SyncRemoteError ? error.kind : String(error);
    }
  },
};

Object.assign(window, { syncPage: page });
document.getElementById('state')!.textContent = 'ready';
