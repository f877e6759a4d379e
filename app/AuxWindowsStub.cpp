#include "app/AuxWindows.h"
void ShowOptionDialog(QWidget *) {}
void ShowHelpWindow(QWidget *) {}
