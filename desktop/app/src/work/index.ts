// The work mode in one import: the loop, its desktop links, the timer page and the settings.
export { deferredUnsubscribe, QuickTimerSheet, quickTimerPresets, WorkSessionHost, type WorkSessionHostProps } from './host';
export {
  FloatingTimerClient,
  FloatingTimerLink,
  FloatingTimerSetting,
  notificationAnswerLabels,
  startWorkMode,
  TrayLink,
  trayMenuLabels,
  WorkActivityHold,
  WorkNotifier,
  WorkTicker,
  type AnswerLabels,
  type TrayLabels,
  type WorkBundle,
} from './links';
export {
  activityTitle,
  applyTimerPress,
  formatCountdown,
  formatRemaining,
  formatStartsIn,
  parseTimerPress,
  parseTimerView,
  timerViewFor,
  timeUpTask,
  trayText,
  WorkSession,
  type TimerPress,
  type TimerView,
  type WorkAlert,
} from './session';
export { alertRulesOf, readWorkSettings, workAlertDefaults, workAlertKeys, WorkSettings, type WorkSettingsValue } from './settings';
export { FloatingTimerSection, SettingsSheet, WorkAlertSection, type SettingsSheetProps } from './settingsSheet';
export { FloatingTimerView, FloatingTimerWindow } from './timerPage';
