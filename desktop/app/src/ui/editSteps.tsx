// The rename, create and delete steps of an editing sheet (lists, profiles): one dialog at a time.
import { localize } from '../i18n';
import { ListEditorModel } from '../model/editor';
import { SyncNoticeText } from '../sync/notices';
import { ConfirmDialog } from './confirmDialog';
import { Icon } from './icon';
import { NameDialog } from './nameDialog';

export type EditStep<T> = { kind: 'rename'; item: T } | { kind: 'create' } | { kind: 'delete'; item: T } | null;

export interface EditStepDialogsProps<T> {
  step: EditStep<T>;
  /** Ends the step: after a save, a deletion or a cancel. */
  onClose: () => void;
  rename: { title: string; fieldLabel: string; initial: (item: T) => string; save: (item: T, text: string) => void };
  create: { title: string; fieldLabel: string; save: (text: string) => void };
  /** The deletion reaches the account's other devices; the description says so. */
  remove: { title: string; confirm: (item: T) => void };
}

export function EditStepDialogs<T>({ step, onClose, rename, create, remove }: EditStepDialogsProps<T>) {
  if (step === null) return null;
  switch (step.kind) {
    case 'rename':
      return (
        <NameDialog
          title={rename.title}
          fieldLabel={rename.fieldLabel}
          initial={rename.initial(step.item)}
          canSave={ListEditorModel.canSave}
          onSave={(text) => {
            rename.save(step.item, text);
            onClose();
          }}
          onCancel={onClose}
        />
      );
    case 'create':
      return (
        <NameDialog
          title={create.title}
          fieldLabel={create.fieldLabel}
          canSave={ListEditorModel.canSave}
          onSave={(text) => {
            create.save(text);
            onClose();
          }}
          onCancel={onClose}
        />
      );
    case 'delete':
      return (
        <ConfirmDialog
          title={remove.title}
          description={SyncNoticeText.deletionReachesOtherDevices()}
          actions={[
            {
              label: localize('삭제'),
              danger: true,
              onClick: () => {
                remove.confirm(step.item);
                onClose();
              },
            },
          ]}
          onCancel={onClose}
        />
      );
  }
}

/** The sheet's last row: adds a new item. */
export function AddRowButton({ label, onClick }: { label: string; onClick: () => void }) {
  return (
    <button type="button" className="ed-add" onClick={onClick}>
      <Icon name="plus" />
      <span>{label}</span>
    </button>
  );
}
