import { describe, expect, it } from 'vitest';
import { makeAppData, makeList, makeProfile } from '../model/records';
import { PlannerStore } from '../store/plannerStore';
import { MemoryStorage } from '../store/testKit';
import { AdoptionCoordinator } from './adoption';
import { OfflineRemote, SyncEngine } from './engine';
import { freshSyncState } from './state';
import { SyncNoticeText } from './notices';

function setUp() {
  const store = new PlannerStore(new MemoryStorage(makeAppData({ onboarded: false, onboardingStep: 3 })));
  const engine = new SyncEngine({ store, remote: new OfflineRemote(), storage: { loadState: freshSyncState, saveState: () => {} } });
  const coordinator = new AdoptionCoordinator();
  coordinator.attach(store, engine);
  const profiles = [makeProfile({ id: 'A', lists: [makeList({ id: 'LA' })] }), makeProfile({ id: 'B', lists: [] })];
  return { store, engine, coordinator, profiles };
}

const tick = () => Promise.resolve().then(() => {});

describe('AdoptionCoordinator', () => {
  it('adopts the first synced profiles on a device in onboarding', async () => {
    const { store, profiles } = setUp();
    store.replaceDataFromSync({ ...store.data, profiles });
    expect(store.data.onboarded).toBe(false);
    await tick();
    expect(store.data).toMatchObject({ onboarded: true, activeID: 'A' });
  });

  it('does nothing for a local change', async () => {
    const { store, profiles } = setUp();
    store.update((d) => ({ ...d, profiles }));
    await tick();
    expect(store.data.onboarded).toBe(false);
  });

  it('does nothing when the device already had profiles', async () => {
    const { store, profiles } = setUp();
    store.update((d) => ({ ...d, profiles: [profiles[1]!] }));
    store.replaceDataFromSync({ ...store.data, profiles });
    await tick();
    expect(store.data.onboarded).toBe(false);
  });

  it('cancels a queued adoption at detach', async () => {
    const { store, coordinator, profiles } = setUp();
    store.replaceDataFromSync({ ...store.data, profiles });
    coordinator.detach();
    await tick();
    expect(store.data.onboarded).toBe(false);
  });
});

describe('SyncNoticeText', () => {
  it('looks up its three texts', () => {
    const seen: string[] = [];
    const t = (key: string) => (seen.push(key), key);
    SyncNoticeText.footer(t);
    SyncNoticeText.deletionReachesOtherDevices(t);
    SyncNoticeText.replacementPending(t);
    expect(seen).toEqual([
      '프로필, 작업과 목록이 이 계정의 다른 기기와 맞춰져요.',
      '이 계정의 다른 기기에서도 삭제되고, 되돌릴 수 없어요.',
      '이전 계정의 변경을 어떻게 할지 정해야 동기화돼요.',
    ]);
  });
});
