// Sample logging. Until the sample log is part of the program its commands
// do nothing: the sample key and the brake reach them and nothing happens.
#include "shell/TFrmHXRMain.h"

void TFrmHXRMain::ActionLogExecute(QObject *) {}

void TFrmHXRMain::StopSampling() {}
