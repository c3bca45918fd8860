import { localize } from '../i18n';

export const START_FAILED_TEXT = 'Dovrane를 열지 못했어요. 페이지를 새로 고쳐 주세요.';
export const START_FAILED_LOG = 'Dovrane failed to start';

/** Shown while the planner starts. */
export function BusyScreen() {
  return <main className="account-screen" aria-busy="true" />;
}

export function StartFailedScreen() {
  return (
    <main className="account-screen" data-screen="startFailed">
      <p role="alert" className="account-lead">
        {localize(START_FAILED_TEXT)}
      </p>
    </main>
  );
}

/** The page of a window label that has no page of its own. */
export function EmptyWindow({ label }: { label: string }) {
  return <main data-window={label} />;
}
