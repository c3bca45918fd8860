import type { KeyValueStorage } from '../store/storage';

export const INSTALLATION_ID_KEY = 'dovrane:v1:installationId';

const ID_PATTERN = /^[A-Za-z0-9_-]{16,64}$/;

export function isValidInstallationId(id: string): boolean {
  return ID_PATTERN.test(id) && !(id.length >= 4 && id.startsWith('__') && id.endsWith('__'));
}

function base64Url(bytes: Uint8Array): string {
  let binary = '';
  for (const byte of bytes) binary += String.fromCharCode(byte);
  return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

/** 24 random bytes as 32 URL-safe characters; never of the reserved "__…__" form. */
export function newInstallationId(random: (bytes: Uint8Array) => Uint8Array = (b) => crypto.getRandomValues(b)): string {
  for (;;) {
    const id = base64Url(random(new Uint8Array(24)));
    if (isValidInstallationId(id)) return id;
  }
}

let pageId: string | null = null;

function windowStorage(): KeyValueStorage {
  if (typeof localStorage === 'undefined') throw new Error('local storage is unavailable');
  return localStorage;
}

/** This browser profile's stable id; one id for the page's life when the storage fails. */
export function loadInstallationId(storage?: KeyValueStorage): string {
  try {
    const kv = storage ?? windowStorage();
    const stored = kv.getItem(INSTALLATION_ID_KEY);
    if (stored !== null && isValidInstallationId(stored)) return stored;
    const id = newInstallationId();
    kv.setItem(INSTALLATION_ID_KEY, id);
    return id;
  } catch {
    pageId ??= newInstallationId();
    return pageId;
  }
}
