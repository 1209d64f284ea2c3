#pragma once
// The check that a database really is a contact database.
#include "Dataset.h"

// Throws EADSDatabaseError unless the tables and the view are there.
void checkContactSchema(DatabaseConnection &connection);
