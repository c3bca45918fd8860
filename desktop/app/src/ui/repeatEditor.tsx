// The custom repeat editor: every N units, on chosen weekdays or month days, until an end date.
import { localize } from '../i18n';
import { TaskEditorModel } from '../model/editor';
import { customRepeatLabel } from '../model/occurrence';
import { customUnits, type CustomUnit, type Task } from '../model/records';
import { PickerRow, SwitchRow } from './taskEditorRows';
import { isDateInput, typedNumber } from './taskEditorRules';

export interface CustomRepeatFieldsProps {
  task: Task;
  change: (next: Task) => void;
  endExpanded: boolean;
  onToggleEnd: () => void;
  /** The short name of a weekday (1 = Sunday). */
  weekday: (weekday: number) => string;
  /** The end date as shown. */
  endLabel: string;
}

const monthDays = Array.from({ length: 31 }, (_, i) => i + 1);

export function CustomRepeatFields({ task, change, endExpanded, onToggleEnd, weekday, endLabel }: CustomRepeatFieldsProps) {
  const unit: CustomUnit = task.customUnit ?? 'week';
  const phrase = customRepeatLabel(unit, task.interval, localize);
  const monthSet = task.customMonthDays ?? [];
  return (
    <>
      <div className="erow phrase">
        {phrase.before !== '' && <span>{phrase.before}</span>}
        <input
          type="number"
          min={1}
          aria-label={localize('간격')}
          value={task.interval >= 1 ? String(task.interval) : ''}
          onChange={(event) => change({ ...task, interval: typedNumber(event.target.value) })}
        />
        <select
          aria-label={localize('단위')}
          value={unit}
          onChange={(event) => change(TaskEditorModel.withCustomUnit(task, event.target.value as CustomUnit))}
        >
          {customUnits.map((u) => (
            <option key={u} value={u}>
              {customRepeatLabel(u, task.interval, localize).unit}
            </option>
          ))}
        </select>
        {phrase.after !== '' && <span>{phrase.after}</span>}
      </div>
      {unit === 'week' && (
        <>
          <div className="ed-days">
            {TaskEditorModel.weekdayOrder.map((day) => (
              <button
                key={day}
                type="button"
                aria-pressed={task.customDays.includes(day)}
                onClick={() => change(TaskEditorModel.togglingWeekday(task, day))}
              >
                {weekday(day)}
              </button>
            ))}
          </div>
          {task.customDays.length === 0 && <p className="t-meta">{localize('요일을 하나 이상 골라 주세요')}</p>}
        </>
      )}
      {unit === 'month' && (
        <>
          <div className="ed-monthdays">
            {monthDays.map((day) => (
              <button
                key={day}
                type="button"
                aria-pressed={monthSet.includes(day)}
                onClick={() => change(TaskEditorModel.togglingMonthDay(task, day))}
              >
                {day}
              </button>
            ))}
          </div>
          {monthSet.length === 0 && <p className="t-meta">{localize('날짜를 하나 이상 골라 주세요')}</p>}
        </>
      )}
      <SwitchRow
        label={localize('종료일 정하기')}
        on={task.repeatUntil !== undefined}
        onChange={(on) => change(TaskEditorModel.withRepeatEnd(task, on))}
      />
      {task.repeatUntil === undefined ? (
        <p className="t-meta">{localize('종료일 없음')}</p>
      ) : (
        <PickerRow label={localize('종료일')} value={endLabel} expanded={endExpanded} onToggle={onToggleEnd}>
          <input
            type="date"
            aria-label={localize('종료일')}
            min={task.date}
            value={task.repeatUntil}
            onChange={(event) => {
              if (isDateInput(event.target.value)) change({ ...task, repeatUntil: event.target.value });
            }}
          />
        </PickerRow>
      )}
    </>
  );
}
