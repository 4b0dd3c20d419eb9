// SPDX-License-Identifier: GPL-3.0-or-later
/* A module that needs the stand-in library it is linked with: loading it
   fails where that library cannot be found. */

int nightwell_stand_in (void);
int nightwell_probe (void);

int nightwell_probe (void)
{
    return nightwell_stand_in();
}
