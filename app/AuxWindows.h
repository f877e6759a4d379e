#pragma once
// The auxiliary windows the main window opens, each shown modally and
// destroyed when it closes.
class QWidget;

void ShowOptionDialog(QWidget *owner);  // the options dialog
void ShowHelpWindow(QWidget *owner);    // the help window
