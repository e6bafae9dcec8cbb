#pragma once
// The HTML report of the item list: one table row per grid row with its item
// type, attachment mark, sender, subject, date and status.
//
// Texts come from the database, so they are escaped, and every character
// outside ASCII is written as a numeric reference: the file stays 7-bit and
// reads the same whatever character set a browser guesses. The file is made
// with an exclusive create under the first free name, so that neither an old
// report nor a link planted under that name is ever written through.

#include <QString>
#include <string>
#include <vector>

#include "ui/item_grid_model.h"

namespace ui {

enum class ReportCellKind { ItemType, Attachment, From, Subject, Date, Stat };

// Appends one cell of the report made from a grid cell; a null row stands
// for a cell the row does not have.
void AppendReportCell(std::string& html, const ItemRow* row, int column, ReportCellKind kind);

// The report of the rows, exactly as it goes into the file (CR LF line ends).
std::string ListReportHead();
std::string ListReportRow(const ItemRow& row, int serial);
std::string ListReportEnd();

// "ZorvaneValdorReport.html" for -1, "ZorvaneValdorReport(N).html" for N >= 0.
QString ListReportFileName(int number);

// A folder on a CD or DVD file system, where no report can be written.
bool IsCdRomFileSystem(const QByteArray& fileSystemType);
bool IsCdRomFolder(const QString& folder);

struct ListReportResult {
    bool ok = false;
    QString path;   // the report written; on failure the file that was tried, if any
    QString error;  // why it failed, for the user
};

// What the user is told after the report was written to path: where it is,
// and that it is open or could not be opened.
QString ListReportDoneMessage(const QString& path, bool opened);

// Writes the report of rows into folder under the first free name. On any
// failure nothing is left behind.
ListReportResult WriteListReport(const QString& folder, const std::vector<ItemRow>& rows);
// The same for every row of the grid's model, waiting ones included.
ListReportResult WriteGridReport(const QString& folder, const ItemGridModel& model);

}  // namespace ui
