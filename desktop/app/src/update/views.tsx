import { useCallback, useId, useSyncExternalStore } from 'react';
import { localize } from '../i18n';
import type { UpdateStatus, UpdaterClient } from './updaterClient';

export interface UpdateViewProps {
  updater: UpdaterClient;
}

const NEW_VERSION = '새 버전이 있어요';
const INSTALL = '다시 시작해서 업데이트';
const INSTALLING = '업데이트하는 중이에요';
const INSTALL_FAILED = '업데이트하지 못했어요';

function useUpdateStatus(updater: UpdaterClient): UpdateStatus {
  const subscribe = useCallback((notify: () => void) => updater.subscribe(notify), [updater]);
  return useSyncExternalStore(subscribe, () => updater.status);
}

function installLabel(status: UpdateStatus): string {
  return localize(status.kind === 'installing' ? INSTALLING : INSTALL);
}

function installFailed(status: UpdateStatus): boolean {
  return status.kind === 'ready' && status.installFailed === true;
}

/** The "Update" section of the desktop settings. */
export function UpdateSection({ updater }: UpdateViewProps) {
  const status = useUpdateStatus(updater);
  const titleId = useId();
  const offered = status.kind === 'ready' || status.kind === 'installing';
  return (
    <section className="acct-group" aria-labelledby={titleId}>
      <p className="acct-label" id={titleId}>
        {localize('업데이트')}
      </p>
      <button
        type="button"
        className="acct-action"
        disabled={status.kind === 'checking' || status.kind === 'installing'}
        aria-busy={status.kind === 'checking' || undefined}
        onClick={() => void updater.check()}
      >
        {localize('업데이트 확인')}
      </button>
      {status.kind === 'checking' && (
        <p className="acct-note" role="status">
          {localize('업데이트를 확인하는 중이에요')}
        </p>
      )}
      {status.kind === 'upToDate' && (
        <p className="acct-note" role="status">
          {localize('최신 버전이에요')}
        </p>
      )}
      {status.kind === 'failed' && (
        <p className="acct-note warn" role="status">
          {localize('업데이트를 확인하지 못했어요')}
        </p>
      )}
      {offered && (
        <>
          <p className="acct-note" role="status">
            {localize(NEW_VERSION)}
          </p>
          <button type="button" className="acct-action" disabled={status.kind === 'installing'} onClick={() => void updater.install()}>
            {installLabel(status)}
          </button>
          {installFailed(status) && (
            <p className="acct-note warn" role="status">
              {localize(INSTALL_FAILED)}
            </p>
          )}
        </>
      )}
    </section>
  );
}

/** The strip the planner shows while a new version is ready or installing. */
export function UpdateBanner({ updater }: UpdateViewProps) {
  const status = useUpdateStatus(updater);
  if (status.kind !== 'ready' && status.kind !== 'installing') return null;
  return (
    <div className="update-banner" role="status" aria-label={localize(NEW_VERSION)}>
      <span>{localize(NEW_VERSION)}</span>
      <span aria-hidden="true"> · </span>
      <button type="button" disabled={status.kind === 'installing'} onClick={() => void updater.install()}>
        {installLabel(status)}
      </button>
      {installFailed(status) && <span className="update-banner-warn">{localize(INSTALL_FAILED)}</span>}
    </div>
  );
}
