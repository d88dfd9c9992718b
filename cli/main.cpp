/*
 * main.cpp - entry of the tabimport program (scaffold until the command
 * set lands).
 */
#include <cstdio>

int main() {
    std::fputs("tabimport: no commands yet\n", stderr);
    return 2;
}
