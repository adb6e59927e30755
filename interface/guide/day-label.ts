// The day a time of the grid falls on, said relative to today, for the time header once the view
// has left today.
import { addDays, format, isSameDay } from 'date-fns';

/** Null on today; 'Tomorrow, Thu 13 Mar', 'Yesterday, …' or the plain date otherwise. */
export function dayLabel(time: number, now: number): string | null {
  if (isSameDay(time, now)) return null;
  const date = format(time, 'EEE d MMM');
  if (isSameDay(time, addDays(now, 1))) return `Tomorrow, ${date}`;
  if (isSameDay(time, addDays(now, -1))) return `Yesterday, ${date}`;
  return date;
}
