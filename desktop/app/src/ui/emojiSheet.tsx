// The icon sheet of the task editor: a typed emoji or one of a fixed palette.
import { useEffect, useId, useLayoutEffect, useRef, useState, type CSSProperties, type KeyboardEvent, type RefObject } from 'react';
import { localize } from '../i18n';
import { firstGrapheme } from '../text';
import { isComposingKey } from './keys';

export const emojiPalette: readonly string[] = Object.freeze(
  '🌅.🛌.🪥.🚿.🛀.🧴.👗.💊.💧.💪.🏃.🚶.🧘.🦷.🏥.💤.🧠.☕.🍳.🥛.🍽️.🥗.🌯.🍿.📝.💻.💼.🗓️.💬.✉️.📞.✍️.📚.🎓.📌.🏠.🧹.🧺.🧽.🗑️.🪴.🐕.🛒.💸.🚌.🚗.🎒.🧳.✈️.🎧.🎵.🎨.📺.🎮.📱.🌿.❤️.🎁.🎂'.split('.'),
);

export interface EmojiSheetProps {
  emoji: string;
  onPick: (emoji: string) => void;
  onType: (emoji: string) => void;
  onClose: () => void;
  /** The focus left for elsewhere: close without moving it. */
  onLeave: () => void;
  /** The emoji button the sheet hangs from. */
  anchor: RefObject<HTMLElement | null>;
}

function placement(anchor: HTMLElement | null): CSSProperties | undefined {
  if (anchor === null) return undefined;
  return { top: anchor.offsetTop + anchor.offsetHeight + 4, left: anchor.offsetLeft };
}

export function EmojiSheet({ emoji, onPick, onType, onClose, onLeave, anchor }: EmojiSheetProps) {
  const sheet = useRef<HTMLDivElement>(null);
  const field = useRef<HTMLInputElement>(null);
  const [typed, setTyped] = useState('');
  const [style, setStyle] = useState<CSSProperties | undefined>(undefined);
  const titleId = useId();

  useLayoutEffect(() => {
    setStyle(placement(anchor.current));
    field.current?.focus();
  }, [anchor]);

  useEffect(() => {
    const inside = (target: EventTarget | null) =>
      target instanceof Node && (sheet.current?.contains(target) === true || anchor.current?.contains(target) === true);
    const onPointerDown = (event: Event) => {
      if (!inside(event.target)) onClose();
    };
    const onFocusIn = (event: FocusEvent) => {
      if (!inside(event.target)) onLeave();
    };
    document.addEventListener('pointerdown', onPointerDown, true);
    document.addEventListener('focusin', onFocusIn, true);
    return () => {
      document.removeEventListener('pointerdown', onPointerDown, true);
      document.removeEventListener('focusin', onFocusIn, true);
    };
  }, [anchor, onClose, onLeave]);

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key !== 'Escape' || event.defaultPrevented || isComposingKey(event)) return;
    // The editor under the sheet must not cancel on this Escape.
    event.preventDefault();
    event.stopPropagation();
    onClose();
  };

  const pick = (value: string) => {
    onPick(value);
    anchor.current?.focus();
  };

  return (
    <div ref={sheet} className="icon-sheet" role="dialog" aria-labelledby={titleId} style={style} onKeyDown={onKeyDown}>
      <div>
        <span id={titleId} className="t-micro">
          {localize('아이콘')}
        </span>
        <button type="button" className="pill" onClick={onClose}>
          {localize('닫기')}
        </button>
      </div>
      <input
        ref={field}
        type="text"
        aria-label={localize('이모지 직접 입력')}
        placeholder={localize('이모지 직접 입력')}
        value={typed}
        onChange={(event) => {
          const text = event.target.value;
          setTyped(text);
          const first = firstGrapheme(text);
          if (first !== '') onType(first);
        }}
      />
      <div role="group" aria-labelledby={titleId} className="grid-emoji">
        {emojiPalette.map((value) => (
          <button key={value} type="button" aria-label={value} aria-pressed={value === emoji} onClick={() => pick(value)}>
            {value}
          </button>
        ))}
      </div>
    </div>
  );
}
