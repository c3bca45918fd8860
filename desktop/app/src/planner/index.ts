export {
  Planner,
  type EditingTarget,
  type ListPanelSlotProps,
  type PlannerProps,
  type PlannerSlots,
  type PlannerView,
  type SystemFormatsSource,
  type TaskEditorSlotProps,
} from './Planner';
export { canStartQuickFocus, startQuickFocus } from './quickFocus';
