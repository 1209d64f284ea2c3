#pragma once
// What the contacts say about a calling number: the label of the contact it
// belongs to and whether the number is marked for rejection.
#include <QString>

struct CallerMatch {
    QString label;       // contbez of the matching contact, empty if none
    bool reject = false; // autoreject of the matching number
    bool known = false;  // the number belongs to a contact (its label may be empty)
    // False when the contacts could not be asked (no connection, an error,
    // the server too slow): the number may still be a contact's.
    bool answered = true;
    int contactId = 0;   // id of that contact (0: none, or a number without contact)
};
