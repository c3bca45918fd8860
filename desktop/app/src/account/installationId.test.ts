import { describe, expect, it } from 'vitest';
import { memoryKeyValue } from '../store/storage';
import { INSTALLATION_ID_KEY, isValidInstallationId, loadInstallationId, newInstallationId } from './installationId';

describe('installation id', () => {
  it('keeps a valid stored id', () => {
    const kv = memoryKeyValue({ [INSTALLATION_ID_KEY]: 'abcdefghijklmnop' });
    expect(loadInstallationId(kv)).toBe('abcdefghijklmnop');
  });

  it.each([['fifteen15chars_'], ['__abcdefghijklmnop__'], ['has space in it 1234'], ['x'.repeat(65)]])('replaces the stored %s', (stored) => {
    const kv = memoryKeyValue({ [INSTALLATION_ID_KEY]: stored });
    const id = loadInstallationId(kv);
    expect(id).not.toBe(stored);
    expect(id).toMatch(/^[A-Za-z0-9_-]{32}$/);
    expect(kv.getItem(INSTALLATION_ID_KEY)).toBe(id);
    expect(loadInstallationId(kv)).toBe(id);
  });

  it('draws again when a draw looks reserved', () => {
    const draws = [new Uint8Array(24).fill(0xff), new Uint8Array(24).fill(1)];
    // 0xff bytes encode to "_" only: "__…__" is reserved.
    const id = newInstallationId((bytes) => {
      bytes.set(draws.shift()!);
      return bytes;
    });
    expect(id).toBe('AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEB');
    expect(isValidInstallationId('_'.repeat(32))).toBe(false);
  });

  it('gives one id for the page when the storage fails', () => {
    const broken = {
      getItem: () => {
        throw new Error('denied');
      },
      setItem: () => undefined,
    };
    const first = loadInstallationId(broken);
    expect(isValidInstallationId(first)).toBe(true);
    expect(loadInstallationId(broken)).toBe(first);
  });
});
