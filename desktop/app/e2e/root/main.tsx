// Test page for the app root over a stand-in session and a real planner store in local
// storage with a fixed clock. Test code only.
import { createRoot } from 'react-dom/client';
import '../../src/ui/styles.css';
import { localize, pickLanguage, setLanguage } from '../../src/i18n';
import { AppRoot } from '../../src/root/AppRoot';
import { FakeSession } from '../../src/root/testSession';
import { DeviceStorage, PlannerStore } from '../../src/store';
import { systemCalendar } from '../../src/time';
import { initTheme } from '../../src/ui/kit';

const params = new URLSearchParams(location.search);
setLanguage(pickLanguage(params.get('lang') ?? 'ko'));
initTheme();

const now = Number(params.get('now') ?? Date.now());
// Localized as the app's session builds it.
const store = new PlannerStore(new DeviceStorage(), { clock: { now: () => now, calendar: systemCalendar() }, strings: localize });
const session = new FakeSession();
session.screen = (params.get('screen') as FakeSession['screen'] | null) ?? 'signIn';
session.store = store;
session.accountSummary = { displayEmail: 'me@example.com', providers: new Set(['google']) };
session.syncStatus = { type: 'upToDate', at: now - 120_000 };

declare global {
  interface Window {
    __root: { session: FakeSession; store: PlannerStore };
  }
}
window.__root = { session, store };

createRoot(document.getElementById('root')!).render(<AppRoot session={session} cancelSignIn={() => session.calls.push('cancel')} testAccounts={params.has('testAccounts')} />);
