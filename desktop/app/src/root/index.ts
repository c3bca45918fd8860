export { AccountSheet, BrowserNotificationSection, type BrowserNotifications, type SyncStatusTexts } from './AccountSheet';
export { AppRoot, BusyAccountScreen, type AppRootProps } from './AppRoot';
export { renderAppRoot } from './render';
export { accountViewOf, useSessionUpdates, type AccountView, type RootSession, type SessionScreen, type SignInProvider } from './session';
export { providerLabels, SignInButton, SignInScreen } from './SignInScreen';
