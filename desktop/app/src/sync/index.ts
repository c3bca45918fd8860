export { CanonicalJson, OrderKey, compareCodePoints } from './primitives';
export {
  DOC_VERSION,
  InvalidDocument,
  decodeDocMeta,
  decodeDocument,
  decodeParked,
  encodeDocMeta,
  encodeDocument,
  encodeParked,
  isTombstone,
  latestChange,
  parseRefKey,
  refKey,
  syncKinds,
  type DocMeta,
  type DoneMark,
  type ListDoc,
  type ProfileDoc,
  type SyncDocument,
  type SyncKind,
  type SyncRef,
  type TaskContent,
  type TaskDoc,
} from './documents';
export { SyncMerge } from './merge';
export {
  CURRENT_DOC_VERSION,
  SyncStateStorage,
  decodeSyncState,
  encodeSyncState,
  freshSyncState,
  stateBackupKeyOf,
  type SyncState,
  type SyncStateStore,
} from './state';
export { SyncModel } from './model';
export { AccountJob, OfflineRemote, SyncEngine, type ListenHandle, type SyncRemote, type SyncEngineOptions, type SyncTimers } from './engine';
export { SyncRemoteError, type EngineAuthState, type RemoteErrorKind, type SignOutCheck, type SyncStatus } from './errors';
export { SyncDocCodec, documentSchemas, keepUnknownFields, type DecodedRemoteDoc, type FieldSchema } from './docCodec';
export { RemoteStore } from './remoteStore';
export { SyncNoticeText } from './notices';
export { AdoptionCoordinator } from './adoption';
