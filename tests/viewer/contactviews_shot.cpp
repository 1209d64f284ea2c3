// Screenshots of the contact views for looking at them under an X server:
//   contactviews_shot <output folder>
// Uses a scratch programs' folder with the demo contacts (VELMORA_APPDIR).
#include "platform/MessageBox.h"
#include "shared/DatabaseCreation.h"
#include "shared/ContactDatabase.h"
#include "viewer/contacts/ContactCardView.h"
#include "viewer/contacts/ContactDetailsWindow.h"
#include "viewer/contacts/ContactEditDialog.h"
#include "viewer/contacts/ContactEditWindows.h"
#include "viewer/contacts/ContactListView.h"
#include "viewer/ViewerWindow.h"
#include "viewer/contacts/NumberDialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// Output folder for every screenshot; main sets it before the first shot.
QString out;

// Waits 700 ms so that layout and delayed painting settle, then saves the widget's grab as
// <name>.png in the output folder.
void shot(QWidget *w, const char *name)
{
    QTest::qWait(700);
    w->grab().save(out + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"));
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Without an argument the shots go to /tmp/contact-shots; mkpath also creates any missing
    // parent folders.
    out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/contact-shots");
    QDir().mkpath(out);
    // The temporary folder holds the extra SQL, the programs' folder and the registry folder, and
    // is removed when main returns.
    QTemporaryDir dir;
    const QString extra = dir.filePath(QStringLiteral("extra.sql"));
    QFile f(extra);
    // The extra rows add umlaut labels, a label with &, < and >, contacts without a category, an
    // 80-character company label, and one number whose remark holds an &.
    if (f.open(QIODevice::WriteOnly))
        f.write("INSERT INTO contact (id,anrede,vname,name,firma,contbez,kat) VALUES\n"
                " (20,'Herr','Paul','Ärger','','Ärger, Paul',1),\n"
                " (21,'Firma','','','Müller & Söhne <GmbH>','Müller & Söhne <GmbH>',2),\n"
                " (22,'Frau','Ulla','Über','','Über, Ulla',0),\n"
                " (23,'','','','Sehr lange Firmenbezeichnung mit achtzig Zeichen, die kaum noch in eine Zeile','"
                "Sehr lange Firmenbezeichnung mit achtzig Zeichen, die kaum noch in eine Zeile',0);\n"
                "INSERT INTO addr (cid,str,plz,ort) VALUES (20,'Hauptstraße 5','10115','Berlin'),"
                "(21,'Am Markt 1','80331','München'),(22,'','89073','Ulm'),(23,'','10117','Berlin');\n"
                "INSERT INTO com (cid,kommbez,lc,vorw,number,numberof,vorwnumber,lcvorwnumber,bemerkung,autoreject)"
                " VALUES (21,'Zentrale','+49','089','12 34 56','123456','89123456','4908912345 6','Mo-Fr & Sa',0);\n");
    f.close();
    const QString app_ = dir.filePath(QStringLiteral("app"));
    // Builds the contact database under app/ads/contact.add from the schema, the demo contacts and
    // the extra rows, in that order.
    CreateDatabaseFromSql(app_ + QStringLiteral("/ads/contact.add"),
                          {QStringLiteral(VELMORA_SOURCE_DIR "/data/schema.sql"),
                           QStringLiteral(VELMORA_SOURCE_DIR "/data/demo-contacts.sql"), extra},
                          false);
    // Set before the window is built, so that it opens this database and a scratch registry.
    qputenv("VELMORA_APPDIR", QFile::encodeName(app_));
    qputenv("VELMORA_REGISTRY_DIR", QFile::encodeName(dir.filePath(QStringLiteral("reg"))));
    // Records message-box texts for the rest of main.
    platform::RecordingMessages quiet;

    viewer::ViewerWindow form(nullptr);
    form.show();
    QTest::qWait(300);
    auto *list = form.contactList();
    // Without a list view there is nothing to shoot, and the exit code is 1.
    if (!list)
        return 1;
    list->contactGrid->selectRow(3);
    shot(&form, "list");

    // Clicks grouping box 3 at 8 px from its left edge, then fetches the list again before using
    // it.
    QTest::mouseClick(form.groupingBox(3), Qt::LeftButton, {}, QPoint(8, form.groupingBox(3)->height() / 2));
    list = form.contactList();
    // Clicks the node cell of row 1 to open that group.
    const QRect node = list->contactGrid->visualRect(list->model->index(1, 0));
    QTest::mouseClick(list->contactGrid->viewport(), Qt::LeftButton, {}, node.center());
    list->contactGrid->selectRow(2);
    shot(&form, "list-grouped");

    // Switches to the card view by clicking the choice at 8 px from its left edge.
    QTest::mouseClick(form.viewChoice(true), Qt::LeftButton, {}, QPoint(8, form.viewChoice(true)->height() / 2));
    shot(&form, "cards");
    // From 769 px of grid width the cards take three columns.
    form.resize(1000, 650);
    shot(&form, "cards-wide");

    // Opens an edit window for contact 1 with no preset number; it is the first slot of
    // ContactEditForms.
    form.contactWindows()->createConDataEdit(1, QString());
    viewer::ContactEditDialog *edit = form.contactWindows()->ContactEditForms.at(0);
    shot(edit, "edit-form");
    // Page 1 of the edit window is the number page.
    edit->pages->setCurrentIndex(1);
    shot(edit, "edit-form-numbers");

    // Contact 21 is the one with the extra number row, so the window has a number to show.
    viewer::ContactDetailsWindow numbers(&form.dataModule()->databaseConnection);
    numbers.setContactId(21);
    numbers.show();
    shot(&numbers, "number-window");
    numbers.close();

    // The dialog's fields are filled before show so that the window displays them.
    viewer::NumberDialog dialog;
    dialog.kommbez = QStringLiteral("Tel.Büro");
    dialog.lc = QStringLiteral("+49");
    dialog.vorw = QStringLiteral("030");
    dialog.number = QStringLiteral("123 45 67");
    dialog.bemerkung = QStringLiteral("nur vormittags");
    dialog.autoreject = true;
    dialog.show();
    shot(&dialog, "number-dialog");
    dialog.close();

    viewer::AutoRejectHint reject;
    reject.show();
    shot(&reject, "hint-reject");
    viewer::DisplayNameHint names;
    names.show();
    shot(&names, "hint-display-name");
    edit->close();
    return 0;
}
