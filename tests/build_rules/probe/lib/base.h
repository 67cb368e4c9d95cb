/*
 * Declares the base function, so callers need only this header and its library.
 */
#pragma once
int probeBase();
