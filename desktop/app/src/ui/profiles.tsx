// The profile button with its menu, and the sheet that renames, adds and deletes profiles.
import { useRef, useState } from 'react';
import { localize } from '../i18n';
import type { Profile } from '../model/records';
import type { PlannerStore } from '../store';
import { AddRowButton, EditStepDialogs, type EditStep } from './editSteps';
import { useStoreData } from './hooks';
import { Icon } from './icon';
import { LogoMark } from './logoMark';
import { Menu, type MenuEntry } from './menu';
import { Sheet } from './sheet';

export const SWITCH_PROFILE = '프로필 전환';

export interface ProfileMenuProps {
  store: PlannerStore;
  onSignOut: () => void;
  onSwitch?: (profileID: string) => void;
  onOpenAccount?: () => void;
  onOpenSettings?: () => void;
  onOpenRoutines?: () => void;
}

export function ProfileMenu({ store, onSignOut, onSwitch, onOpenAccount, onOpenSettings, onOpenRoutines }: ProfileMenuProps) {
  const data = useStoreData(store);
  const [open, setOpen] = useState(false);
  const [editing, setEditing] = useState(false);
  const button = useRef<HTMLButtonElement>(null);
  const active = data.profiles.find((p) => p.id === data.activeID);
  const switchTo = onSwitch ?? ((id: string) => store.switchProfile(id));

  const entries: MenuEntry[] = [
    { kind: 'label', text: localize(SWITCH_PROFILE) },
    ...data.profiles.map(
      (profile): MenuEntry => ({
        kind: 'radio',
        label: profile.name,
        checked: profile.id === data.activeID,
        onSelect: () => {
          if (profile.id !== data.activeID) switchTo(profile.id);
        },
      }),
    ),
    { kind: 'item', label: localize('프로필 편집'), icon: 'edit', muted: true, onSelect: () => setEditing(true) },
  ];
  if (onOpenAccount !== undefined) entries.push({ kind: 'item', label: localize('계정'), icon: 'account', muted: true, onSelect: onOpenAccount });
  if (onOpenRoutines !== undefined) entries.push({ kind: 'item', label: localize('업무 루틴'), icon: 'repeat', muted: true, onSelect: onOpenRoutines });
  if (onOpenSettings !== undefined) entries.push({ kind: 'item', label: localize('설정'), icon: 'settings', muted: true, onSelect: onOpenSettings });
  entries.push({ kind: 'item', label: localize('로그아웃'), icon: 'logout', muted: true, onSelect: onSignOut });

  return (
    <>
      <button
        ref={button}
        type="button"
        className={open ? 'profile open' : 'profile'}
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen((was) => !was)}
      >
        <span aria-hidden="true">
          <LogoMark />
        </span>
        <span className="sr-only">{localize(SWITCH_PROFILE)}</span>
        <span className="pname">{active?.name ?? ''}</span>
        <Icon name="chevron-down" size="xs" />
      </button>
      {open && <Menu className="profile-menu" label={localize(SWITCH_PROFILE)} entries={entries} anchor={button.current} onClose={() => setOpen(false)} />}
      {editing && <ProfilesSheet store={store} onClose={() => setEditing(false)} />}
    </>
  );
}

export interface ProfilesSheetProps {
  store: PlannerStore;
  onClose: () => void;
}

export function ProfilesSheet({ store, onClose }: ProfilesSheetProps) {
  const data = useStoreData(store);
  const [step, setStep] = useState<EditStep<Profile>>(null);
  const many = data.profiles.length > 1;
  return (
    <>
      <Sheet title={localize('프로필 편집')} onClose={onClose}>
        <ul className="ed-list">
          {data.profiles.map((profile) => (
            <li key={profile.id} className="ed-row">
              <span className="nm">{profile.name}</span>
              <button
                type="button"
                className="icon-btn"
                aria-label={`${localize('프로필 이름 수정')}: ${profile.name}`}
                onClick={() => setStep({ kind: 'rename', item: profile })}
              >
                <Icon name="edit" />
              </button>
              {many && (
                <button
                  type="button"
                  className="icon-btn"
                  aria-label={`${localize('프로필 삭제')}: ${profile.name}`}
                  onClick={() => setStep({ kind: 'delete', item: profile })}
                >
                  <Icon name="trash" />
                </button>
              )}
            </li>
          ))}
        </ul>
        <AddRowButton label={localize('새 프로필 만들기')} onClick={() => setStep({ kind: 'create' })} />
      </Sheet>
      <EditStepDialogs
        step={step}
        onClose={() => setStep(null)}
        rename={{ title: localize('프로필 이름 수정'), fieldLabel: localize('이름'), initial: (profile) => profile.name, save: (profile, text) => store.renameProfile(profile.id, text) }}
        create={{ title: localize('새 프로필 만들기'), fieldLabel: localize('이름'), save: (text) => store.createProfile(text) }}
        remove={{ title: localize('프로필과 해당 데이터를 삭제할까요?'), confirm: (profile) => store.deleteProfile(profile.id) }}
      />
    </>
  );
}
