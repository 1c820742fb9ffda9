/* A tour of the C run-time as small programs use it: arguments, memory,
   strings, formatted output, sorting, pseudo-random numbers, time and the
   exit handlers. It prints what it found, and exits with the number of
   arguments it was given, so a caller sees the status pass through. */
#include <ctype.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static int CompareInts(const void* a, const void* b) {
    int x = *(const int*)a, y = *(const int*)b;
    return (x > y) - (x < y);
}

static void Goodbye(void) { printf("atexit: goodbye\n"); }
static void Farewell(void) { printf("atexit: farewell first\n"); }

static void Say(const char* format, ...) {
    char line[128];
    va_list args;
    va_start(args, format);
    vsprintf(line, format, args);
    va_end(args);
    printf("vsprintf: %s\n", line);
}

int main(int argc, char** argv) {
    int i;
    printf("argc %d\n", argc);
    for (i = 0; i < argc; ++i) printf("argv[%d] %s\n", i, i == 0 ? "(program)" : argv[i]);

    char* text = malloc(16);
    strcpy(text, "hello");
    text = realloc(text, 64);
    strcat(text, ", world");
    printf("string: %s (%u bytes), upper %c, chr %s\n", text, (unsigned)strlen(text), toupper((unsigned char)text[0]),
           strchr(text, 'w'));
    printf("compare: %d %d %d\n", strcmp("abc", "abd") < 0, strncmp("abcdef", "abcxyz", 3), memcmp("xy", "xy", 2));
    free(text);

    char buffer[96];
    sprintf(buffer, "%5d|%-5d|%05d|%x|%X|%o|%c|%s|%%", 42, 42, 42, 255, 255, 8, 'z', "str");
    printf("sprintf: %s\n", buffer);
    snprintf(buffer, sizeof buffer, "%.3f %e %g %10.2f", 3.14159265, 12345.678, 0.0001, -2.5);
    printf("floats: %s\n", buffer);
    printf("long: %ld %lu %lld\n", -123456789L, 4000000000UL, -9000000000LL);
    Say("%s has %d letters", "word", 4);

    int values[8] = {5, 3, 9, 1, 7, 2, 8, 6};
    qsort(values, 8, sizeof values[0], CompareInts);
    printf("sorted:");
    for (i = 0; i < 8; ++i) printf(" %d", values[i]);
    printf("\n");

    srand(7);
    int a = rand(), b = rand();
    srand(7);
    printf("rand: repeatable %s, below RAND_MAX %s\n", a == rand() && b == rand() ? "yes" : "no",
           a <= RAND_MAX && b <= RAND_MAX ? "yes" : "no");

    printf("atoi %d, strtol %ld, atof %.2f\n", atoi("-17"), strtol("0x1F", NULL, 16), atof("2.75"));
    time_t now = time(NULL);
    printf("time: %s\n", now > 0 ? "set" : "unset");

    const char* path = getenv("PATH");
    printf("getenv PATH: %s\n", path != NULL ? "set" : "unset");

    fprintf(stderr, "to stderr: %d\n", 99);
    atexit(Goodbye);
    atexit(Farewell);
    return argc - 1;
}
