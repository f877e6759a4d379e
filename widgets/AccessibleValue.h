#pragma once
// Labels that show a value (a time, a number): assistive technology hears
// the label's caption followed by the value it shows now, e.g. "등록일시
// 2026-02-01 09:00:04", and is told whenever the value changes.
class QLabel;
class QString;

namespace AccessibleValue {

// From now on the label's accessible name is caption, a blank and its text.
void NameWithValue(QLabel *label, const QString &caption);

} // namespace AccessibleValue
