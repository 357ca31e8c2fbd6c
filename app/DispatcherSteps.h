// The rows of the reply dispatcher's step table, one family per file.
#pragma once

// A row gets the replying address and the payload of a data reply (or of a status reply with
// code 0) and returns the dispatcher's result: 0 keeps the port open, -1 closes it.
using StepRow = int (*)(int address, const char* payload);

int MeasurementRow(int address, const char* payload);
int SettingsReadRow(int address, const char* payload);  // steps 0..11
int SettingsWriteRow(int address, const char* payload); // steps 101..103
int LinkCheckRow(int address, const char* payload);     // step 200
int CalibReadRow(int address, const char* payload);     // steps 300..312
int CalibWriteRow(int address, const char* payload);    // steps 400..413
int CalibEndRow(int address, const char* payload);      // step 444

// The dispatcher's handling of a missing reply, for rows that must treat a reply as none.
int NoReplyHandling();

// Makes the progress window visible and brings it to front, without blocking the main window.
void ShowProgress();
