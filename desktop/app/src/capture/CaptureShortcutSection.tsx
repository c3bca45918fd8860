import { useId, useState, useSyncExternalStore, type KeyboardEvent } from 'react';
import { localize } from '../i18n';
import {
  modifierKeyCodes,
  shortcutFromKey,
  shortcutLabel,
  type CaptureShortcutSetting,
  type ShortcutProblem,
} from './shortcut';

const PROBLEM_TEXTS: Record<Exclude<ShortcutProblem, null>, string> = {
  taken: '이미 쓰는 단축키예요',
  system: 'macOS가 이미 쓰는 단축키예요',
  invalid: '쓸 수 없는 단축키예요',
};

/** The settings section that records a new quick-capture shortcut from one key press. */
export function CaptureShortcutSection({ setting }: { setting: CaptureShortcutSetting }) {
  const { value, problem } = useSyncExternalStore(setting.subscribe, setting.snapshot);
  const [recording, setRecording] = useState(false);
  const [hint, setHint] = useState(false);
  const labelId = useId();

  const stop = () => {
    setRecording(false);
    setHint(false);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLButtonElement>) => {
    if (!recording) return;
    const modified = event.ctrlKey || event.altKey || event.metaKey;
    if (event.key === 'Tab' && !modified && !event.shiftKey) return;
    event.preventDefault();
    event.stopPropagation();
    if (event.key === 'Escape' && !modified) {
      stop();
      return;
    }
    if (modifierKeyCodes.includes(event.code)) return;
    const text = shortcutFromKey(event);
    if (text === null) {
      setHint(true);
      return;
    }
    stop();
    void setting.set(text);
  };

  return (
    <section className="acct-group" aria-labelledby={labelId}>
      <p className="acct-label" id={labelId}>
        {localize('빠른 입력')}
      </p>
      <button
        type="button"
        className="acct-row acct-switch mac-shortcut"
        aria-pressed={recording}
        onClick={() => {
          setRecording((on) => !on);
          setHint(false);
        }}
        onKeyDown={onKeyDown}
        onBlur={stop}
      >
        <span>{localize('빠른 입력 단축키')}</span>
        <span className={recording ? 'acct-value mac-shortcut-value recording' : 'acct-value mac-shortcut-value'}>
          {recording ? localize('단축키를 누르세요') : shortcutLabel(value)}
        </span>
      </button>
      {hint ? (
        <p className="acct-note warn" role="status">
          {localize('⌃, ⌥, ⌘ 중 하나와 함께 눌러 주세요')}
        </p>
      ) : problem !== null ? (
        <p className="acct-note warn" role="alert">
          {localize(PROBLEM_TEXTS[problem])}
        </p>
      ) : null}
      <p className="acct-note">{localize('어디서든 이 단축키를 누르면 할 일 목록에 바로 적을 수 있어요.')}</p>
    </section>
  );
}
