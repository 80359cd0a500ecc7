#pragma once
// The page "Files" of the selection below the source list: the file rules
// of the current entry (attributes, size limits, file time) and what its
// name filter lets through. Attribute, size and time changes go into the
// entry at once; the dates of the pickers go in with "Apply settings" (or a
// change of the choice or of the timestamp).
#include <QWidget>
#include <array>

#include "tasks/backup/BackupTaskFile.h"

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

class TFilesPanel : public QWidget {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TFilesPanel)
public:
  TFilesPanel(TBackupTaskData& ATask, QWidget* Parent);

  // Shows entry Index (-1: none).
  void ShowEntry(int Index);
  // Reads the size edits the mode uses (1 minimum, 2 maximum, 3 both): 0 when
  // read, 1 when the minimum, 2 when the maximum is no size (then shown
  // as an error and focused).
  int ReadSizeLimits(int Which);
  // "Apply settings": the pickers, the day count and the timestamp into the
  // entry.
  void ApplyTimeSlot();
  // The entry above's whole time filter into the shown entry.
  void CopyTimeFromPrevious();
  // The name filter of the entry above becomes the shown entry's.
  void CopyFilterFromPrevious();
  QWidget* TimeSlotBox() const;
  // The control of the entry's time filter that holds a value the task file
  // could not read.
  QWidget* TimeField() const;

signals:
  // The shown entry's rules changed: its text and counts are due.
  void EntryChanged();
  // "Settings" of the name filter.
  void EditNameFilter();

private:
  TExtensionList* Entry() const;
  void AttributeClicked(int Attribute, bool Only);
  void SizeModeClicked(TSizeMode Mode);
  void SizeEditLeft(bool Maximum);
  void ShowSizeControls();
  void ShowTimeSlotControls();
  void TimeSlotChosen(int Index);
  void ShowNameFilter();

  TBackupTaskData& Task;
  int Current = -1;
  bool Showing = false;

  QGroupBox* gbAttributes;
  std::array<QCheckBox*, 4> cbOnly{};
  std::array<QCheckBox*, 4> cbNot{};
  QGroupBox* gbSize;
  QRadioButton* rbSizeAll;
  QRadioButton* rbSmaller;
  QRadioButton* rbLarger;
  QRadioButton* rbBetween;
  QLineEdit* edMin;
  QLineEdit* edMax;
  QLabel* lblAnd;
  QGroupBox* gbTime;
  QComboBox* cbTimeSlot;
  QLabel* lblFrom;
  QDateTimeEdit* FromDate;
  QLabel* lblTo;
  QDateTimeEdit* ToDate;
  QSpinBox* reDays;
  QLabel* lblDays;
  QLabel* lbSince;
  QPushButton* bbApplyTimeslot;
  QGroupBox* rgTimeSelect;
  std::array<QRadioButton*, 3> rbTimeRef{};
  QPushButton* btCopyTime;
  QGroupBox* gbNameFilter;
  QPushButton* btFilter;
  QPushButton* btCopyFilter;
  QLabel* lblRegular;
  QLabel* paFilterMask;
};
