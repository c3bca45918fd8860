// Fills a signed-in user's plan to `count` tasks through the planner's own cloud store: signed in as
// the same test identity, the task the planner uploaded is copied under new ids, titles and order
// keys and written by the store's merging transactions, so the documents are exactly the planner's.
import { deleteApp } from 'firebase/app';
import { signInWithCredential } from 'firebase/auth';
import { terminate } from 'firebase/firestore';
import { testIdentityCredential } from '../../desktop/app/src/account/auth';
import { SETTING, setUpFirebase } from '../../desktop/app/src/account/cloud';
import { newId } from '../../desktop/app/src/model/records';
import type { SyncDocument, TaskDoc } from '../../desktop/app/src/sync/documents';
import { OrderKey } from '../../desktop/app/src/sync/primitives';
import { RemoteStore } from '../../desktop/app/src/sync/remoteStore';

export interface SeedOptions {
  projectId: string;
  ports: { auth: number; firestore: number; functions: number };
  email: string;
  /** The title of the task the planner uploaded. */
  first: string;
  count: number;
  titleOf(index: number): string;
}

/** Fewer writes than the cloud's limit of one transaction. */
const CHUNK = 100;

/** The number of tasks written, or null (nothing written) while the planner's task is not in the cloud yet. */
export async function seed(options: SeedOptions): Promise<number | null> {
  const settings = {
    [SETTING.projectId]: options.projectId,
    [SETTING.authPort]: String(options.ports.auth),
    [SETTING.firestorePort]: String(options.ports.firestore),
    [SETTING.functionsPort]: String(options.ports.functions),
  };
  const { app, auth, db } = setUpFirebase('emulator', settings, { appCheck: false, desktop: false, forceLongPolling: false, name: 'bench-seed' });
  try {
    const { uid } = (await signInWithCredential(auth, testIdentityCredential('google', options.email))).user;
    const store = new RemoteStore(db);
    const [stored] = await store.fetch(uid, 0);
    const first = stored.find((d): d is { kind: 'task'; doc: TaskDoc } => d.kind === 'task' && d.doc.content.title === options.first && d.doc.deletedAt === undefined);
    if (first === undefined) return null;
    const orders = OrderKey.spread(options.count - 1, first.doc.order, null);
    const copies: SyncDocument[] = orders.map((order, i) => ({
      kind: 'task',
      doc: { ...first.doc, id: newId(), order, content: { ...first.doc.content, title: options.titleOf(i + 2) } },
    }));
    let written = 0;
    for (let at = 0; at < copies.length; at += CHUNK) {
      const chunk = copies.slice(at, at + CHUNK);
      written += (await store.transact(uid, chunk.map((d) => ({ kind: d.kind, id: d.doc.id })), () => chunk)).length;
    }
    return written;
  } finally {
    await terminate(db);
    await deleteApp(app);
  }
}
