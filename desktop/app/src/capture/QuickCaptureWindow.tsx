import { useEffect, useRef, useState, type ChangeEvent, type KeyboardEvent } from 'react';
import { localize } from '../i18n';
import { isComposingKey } from '../ui/keys';
import {
  CAPTURE_BLUR_HIDE_MS,
  CAPTURE_LABEL,
  CAPTURE_REPLY_TIMEOUT_MS,
  captureErrorText,
  newCaptureId,
  type CaptureReply,
} from './capture';
import type { CaptureClient } from './client';

type ShownReason = 'noList' | 'unavailable' | null;

interface Pending {
  id: string;
  timer: ReturnType<typeof setTimeout>;
}

export interface QuickCaptureWindowProps {
  link: CaptureClient;
  newId?: () => string;
}

const ignore = () => {};

/** The quick-capture window's page: one line, Enter files it, Esc gives the focus back. */
export function QuickCaptureWindow({ link, newId = newCaptureId }: QuickCaptureWindowProps) {
  const [text, setText] = useState('');
  const [reason, setReason] = useState<ShownReason>(null);
  const field = useRef<HTMLInputElement>(null);
  const pending = useRef<Pending | null>(null);
  // Kept across openings: a retry of the same text reuses its id until any reply frees it.
  const idsByText = useRef(new Map<string, string>());
  const lastId = useRef<string | null>(null);
  const blurTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(() => {
    let active = true;
    let stop: (() => void) | null = null;

    const clearPending = () => {
      if (pending.current !== null) clearTimeout(pending.current.timer);
      pending.current = null;
    };

    const onReply = (reply: CaptureReply) => {
      for (const [key, id] of idsByText.current) {
        if (id === reply.id) idsByText.current.delete(key);
      }
      if (reply.id !== lastId.current) return;
      clearPending();
      if (reply.ok) {
        setText('');
        setReason(null);
      } else if (reply.reason !== 'empty') {
        setReason(reply.reason);
      }
    };

    link.onResult(onReply).then(
      (unlisten) => {
        if (active) stop = unlisten;
        else unlisten();
      },
      ignore,
    );

    const focusField = () => {
      field.current?.focus();
      field.current?.select();
    };
    const clearBlur = () => {
      if (blurTimer.current !== null) clearTimeout(blurTimer.current);
      blurTimer.current = null;
    };
    const onFocus = () => {
      clearBlur();
      focusField();
    };
    const onBlur = () => {
      clearBlur();
      blurTimer.current = setTimeout(() => {
        blurTimer.current = null;
        if (!document.hasFocus()) link.hide(false).catch(ignore);
      }, CAPTURE_BLUR_HIDE_MS);
    };
    window.addEventListener('focus', onFocus);
    window.addEventListener('blur', onBlur);
    focusField();

    return () => {
      active = false;
      stop?.();
      clearPending();
      clearBlur();
      window.removeEventListener('focus', onFocus);
      window.removeEventListener('blur', onBlur);
    };
  }, [link]);

  const submit = () => {
    const current = text;
    if (pending.current !== null || current.trim() === '') return;
    const id = idsByText.current.get(current) ?? newId();
    idsByText.current.set(current, id);
    lastId.current = id;
    const fail = () => {
      if (pending.current?.id !== id) return;
      clearTimeout(pending.current.timer);
      pending.current = null;
      setReason('unavailable');
    };
    const timer = setTimeout(fail, CAPTURE_REPLY_TIMEOUT_MS);
    pending.current = { id, timer };
    setReason(null);
    link.submit(id, current).catch(fail);
  };

  const onChange = (event: ChangeEvent<HTMLInputElement>) => {
    setText(event.target.value);
    if (reason !== null) setReason(null);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (isComposingKey(event)) return;
    if (event.key === 'Enter') {
      event.preventDefault();
      submit();
    } else if (event.key === 'Escape') {
      event.preventDefault();
      setReason(null);
      link.hide(true).catch(ignore);
    }
  };

  return (
    <main className="qcapture" data-window={CAPTURE_LABEL}>
      <input
        ref={field}
        className="qc-field"
        type="text"
        value={text}
        placeholder={localize('다음은 무엇을 할까요?')}
        aria-label={localize('빠른 입력')}
        autoComplete="off"
        spellCheck={false}
        onChange={onChange}
        onKeyDown={onKeyDown}
      />
      <div className="qc-foot">
        {reason === null ? (
          <p className="qc-hint">{localize('↩ 저장 · esc 닫기')}</p>
        ) : (
          <p className="qc-error" role="alert">
            {captureErrorText(reason)}
          </p>
        )}
        <button type="button" className="qc-open" onClick={() => void link.openPlanner().catch(ignore)}>
          {localize('계획 열기')}
        </button>
      </div>
    </main>
  );
}
