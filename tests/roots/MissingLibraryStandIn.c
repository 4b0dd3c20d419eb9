// SPDX-License-Identifier: GPL-3.0-or-later
/* A stand-in for a library the Debian 11 root does not hold, under that
   library's name: the probe modules need it, as a module built against the
   real library would. */

int nightwell_stand_in (void);

int nightwell_stand_in (void)
{
    return 1;
}
