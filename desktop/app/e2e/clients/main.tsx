// Test page for the desktop clients: the capture page, or the update banner with the calendar and
// update settings sections, over a fake shell. Test code only.
import './fakeShell';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import '../../src/ui/styles.css';
import { CalendarSection, DeviceCalendars } from '../../src/calendar';
import { CaptureClient, QuickCaptureWindow } from '../../src/capture';
import { pickLanguage, setLanguage } from '../../src/i18n';
import { initTheme } from '../../src/ui/theme';
import { UpdateBanner, UpdaterClient, UpdateSection } from '../../src/update';

const params = new URLSearchParams(location.search);
setLanguage(pickLanguage(params.get('lang') ?? 'ko'));
initTheme();

const root = createRoot(document.getElementById('root')!);

if (params.get('page') === 'capture') {
  // The shell's bootstrap renders its pages in strict mode too.
  root.render(
    <StrictMode>
      <QuickCaptureWindow link={new CaptureClient()} />
    </StrictMode>,
  );
} else {
  const updater = new UpdaterClient();
  const calendars = new DeviceCalendars();
  updater.start();
  root.render(
    <main className="planner" style={{ padding: 24, background: 'var(--bg)', color: 'var(--ink)', minHeight: '100vh' }}>
      <h1 style={{ font: 'var(--font-sub)' }}>Dovrane</h1>
      <UpdateBanner updater={updater} />
      <div className="sheet" style={{ maxWidth: 420, background: 'var(--sheet)', padding: 16 }}>
        <CalendarSection calendars={calendars} />
        <UpdateSection updater={updater} />
      </div>
    </main>,
  );
}
