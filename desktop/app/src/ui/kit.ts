// The UI kit in one import.
export { ReplacementPromptText, SignOutPrompt, type ReplacementPrompt, type SignOutQuestion } from './accountTexts';
export { ChoiceRow, type ChoiceRowProps } from './choiceRow';
export { CANCEL_TEXT, ConfirmDialog, type ConfirmDialogProps, type DialogAction } from './confirmDialog';
export {
  DeleteTaskDialog,
  deletesByScope,
  LeavesRepeatDialog,
  REPEAT_SCOPE_TITLE,
  RepeatScopeDialog,
  ReplacementPromptDialog,
  SignOutDialog,
  SignOutQuestionDialog,
  type DeletableTask,
  type RepeatScope,
} from './dialogs';
export { DisplaySection, type DisplayStore } from './displaySection';
export { firstEnabledButton, tabbableWithin, trapTabKey, useInitialFocus } from './focus';
export { NOW_INTERVAL_MS, useNow, useSaveFailed, useStoreData, type ObservedStore } from './hooks';
export { Icon, iconSet, type IconName, type IconSize } from './icon';
export { isComposingKey } from './keys';
export { ModalLayer } from './layer';
export { LogoMark } from './logoMark';
export { NameDialog, type NameDialogProps } from './nameDialog';
export { CLOSE_TEXT, Sheet, type SheetProps } from './sheet';
export { applyThemeAttribute, applyWindowTheme, currentTheme, initTheme, setTheme, THEME_KEY, type Theme } from './theme';
