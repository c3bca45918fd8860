// The engine's remote on Cloud Firestore: one document per synced record under
// "users/{uid}/items", read by a server-time cursor and written in merging transactions.
import {
  collection,
  doc,
  getDocFromServer,
  getDocsFromServer,
  limit,
  onSnapshot,
  orderBy,
  query,
  runTransaction,
  serverTimestamp,
  Timestamp,
  where,
  type DocumentData,
  type Firestore,
  type Query,
  type QueryDocumentSnapshot,
} from 'firebase/firestore';
import { keyOfDocument, refKey, type SyncDocument, type SyncRef } from './documents';
import { SyncDocCodec, documentSchemas, keepUnknownFields } from './docCodec';
import { SyncRemoteError } from './errors';
import type { BatchMerge, ListenHandle, SyncRemote } from './engine';


/** Items read or deleted per round when an account's data is deleted. */
export const DELETE_CHUNK = 400;

function remoteError(error: unknown): SyncRemoteError {
  if (error instanceof SyncRemoteError) return error;
  const code = typeof error === 'object' && error !== null ? (error as { code?: unknown }).code : undefined;
  return new SyncRemoteError(SyncDocCodec.error(code));
}

function millis(value: unknown): number | null {
  return value instanceof Timestamp ? SyncDocCodec.stamp(value.seconds, value.nanoseconds) : null;
}

/** The stored fields; a server time still pending reads as absent. */
function storedData(snapshot: QueryDocumentSnapshot<DocumentData>): DocumentData {
  return snapshot.data({ serverTimestamps: 'none' });
}

export class RemoteStore implements SyncRemote {
  constructor(private readonly db: Firestore) {}

  private items(uid: string) {
    return collection(this.db, 'users', uid, SyncDocCodec.collection);
  }

  private deletionRecord(uid: string) {
    return doc(this.db, 'users', uid, 'account', 'deleted');
  }

  private changesAfter(uid: string, cursor: number): Query<DocumentData> {
    const { seconds, nanoseconds } = SyncDocCodec.timestamp(cursor);
    return query(this.items(uid), where(SyncDocCodec.serverAt, '>', new Timestamp(seconds, nanoseconds)), orderBy(SyncDocCodec.serverAt, 'asc'));
  }

  /** Decodes snapshot documents; `newest` moves past every one of them, applicable or not. */
  private read(snapshots: readonly QueryDocumentSnapshot<DocumentData>[], cursor: number): [SyncDocument[], number] {
    const documents: SyncDocument[] = [];
    let newest = cursor;
    for (const snapshot of snapshots) {
      const data = storedData(snapshot);
      const at = millis(data[SyncDocCodec.serverAt]);
      if (at !== null && at > newest) newest = at;
      const decoded = SyncDocCodec.decode(snapshot.id, data);
      if (decoded.type === 'doc') documents.push(decoded.doc);
    }
    return [documents, newest];
  }

  async fetch(uid: string, cursor: number): Promise<[SyncDocument[], number]> {
    try {
      const snapshot = await getDocsFromServer(this.changesAfter(uid, cursor));
      return this.read(snapshot.docs, cursor);
    } catch (error) {
      throw remoteError(error);
    }
  }

  async transact(uid: string, refs: readonly SyncRef[], merge: BatchMerge): Promise<SyncDocument[]> {
    const targets: { ref: SyncRef; key: string; id: string }[] = [];
    for (const ref of refs) {
      const id = SyncDocCodec.documentID(ref);
      if (id !== null) targets.push({ ref, key: refKey(ref), id });
    }
    const items = this.items(uid);
    try {
      return await runTransaction(this.db, async (transaction) => {
        // Each run reads again: the cloud may run this more than once under contention.
        const snapshots = await Promise.all(targets.map((t) => transaction.get(doc(items, t.id))));
        const kept = new Map<string, SyncDocument>();
        const raw = new Map<string, DocumentData>();
        const withheld = new Set<string>();
        snapshots.forEach((snapshot, i) => {
          if (!snapshot.exists()) return;
          const key = targets[i]!.key;
          const data = snapshot.data({ serverTimestamps: 'none' });
          const decoded = SyncDocCodec.decode(snapshot.id, data);
          if (decoded.type === 'newer' || SyncDocCodec.hasUnsafeInteger(data)) {
            withheld.add(key);
          } else if (decoded.type === 'doc') {
            kept.set(key, decoded.doc);
            raw.set(key, data);
          }
        });
        const written: SyncDocument[] = [];
        for (const document of merge(kept)) {
          const key = keyOfDocument(document);
          const id = SyncDocCodec.documentID({ kind: document.kind, id: document.doc.id });
          if (id === null || withheld.has(key)) continue;
          let fields: DocumentData;
          try {
            fields = SyncDocCodec.encode(document);
          } catch {
            continue;
          }
          const stored = raw.get(key);
          if (stored !== undefined) fields = keepUnknownFields(fields, stored, documentSchemas[document.kind]) as DocumentData;
          transaction.set(doc(items, id), { ...fields, [SyncDocCodec.serverAt]: serverTimestamp() });
          written.push(document);
        }
        return written;
      });
    } catch (error) {
      throw remoteError(error);
    }
  }

  listen(
    uid: string,
    cursor: number,
    onDocuments: (documents: SyncDocument[], newest: number) => void,
    onError: (error: SyncRemoteError) => void,
  ): ListenHandle {
    let ended = false;
    let unsubscribe: (() => void) | null = null;
    const end = () => {
      if (ended) return;
      ended = true;
      const stop = unsubscribe;
      unsubscribe = null;
      stop?.();
    };
    const handOver = (stop: () => void) => {
      // An unsubscribe that arrives after the end runs at once.
      if (ended) stop();
      else unsubscribe = stop;
    };
    try {
      handOver(
        onSnapshot(
          this.changesAfter(uid, cursor),
          (snapshot) => {
            if (ended) return;
            const changed = snapshot
              .docChanges()
              .filter((change) => change.type !== 'removed')
              .map((change) => change.doc);
            const [documents, newest] = this.read(changed, cursor);
            if (documents.length > 0 || newest > cursor) onDocuments(documents, newest);
          },
          (error) => {
            if (ended) return;
            end();
            onError(remoteError(error));
          },
        ),
      );
    } catch (error) {
      end();
      onError(remoteError(error));
    }
    return { stop: end };
  }

  async deleteEverything(uid: string): Promise<void> {
    try {
      const record = this.deletionRecord(uid);
      await runTransaction(this.db, async (transaction) => {
        transaction.set(record, { v: 1, at: serverTimestamp() });
      });
      const items = this.items(uid);
      for (;;) {
        const page = await getDocsFromServer(query(items, limit(DELETE_CHUNK)));
        if (page.empty) return;
        await runTransaction(this.db, async (transaction) => {
          for (const snapshot of page.docs) transaction.delete(snapshot.ref);
        });
      }
    } catch (error) {
      throw remoteError(error);
    }
  }

  async deletionRecordedAt(uid: string): Promise<number | null> {
    try {
      const snapshot = await getDocFromServer(this.deletionRecord(uid));
      if (!snapshot.exists()) return null;
      return millis(snapshot.get('at')) ?? 0;
    } catch (error) {
      throw remoteError(error);
    }
  }

  async clearDeletion(uid: string): Promise<void> {
    try {
      const record = this.deletionRecord(uid);
      await runTransaction(this.db, async (transaction) => {
        transaction.delete(record);
      });
    } catch (error) {
      throw remoteError(error);
    }
  }
}
