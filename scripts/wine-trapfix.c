/* fenwatch wine trap-number fix: i386, LD_PRELOADed into Wine by scripts/wine-run;
 * built by scripts/wine-setup with gcc -m32 -nostdlib (no i386 libc headers).
 * qemu-user writes trapno = -1 into i386 signal contexts, so Wine would turn
 * every page fault into EXCEPTION_ILLEGAL_INSTRUCTION (and IsBadReadPtr, guard
 * pages, write watches break). This wraps the fault handlers Wine installs and
 * fills in the trap number Linux would give, from the signal and its si_code. */
struct k_sa { void *handler; unsigned long mask[32]; int flags; void (*restorer)(void); };
typedef void (*handler_t)(int, void *, void *);
extern void *dlsym(void *, const char *);
static int (*real_sigaction)(int, const struct k_sa *, struct k_sa *);
static handler_t wrapped[65];

static void fix_trap(int sig, void *info, void *uc)
{
    int code = ((int *)info)[2];                             /* siginfo.si_code */
    unsigned int *gregs = (unsigned int *)((char *)uc + 20); /* uc_mcontext.gregs */
    if (gregs[12] == 0xffffffffu) {                          /* REG_TRAPNO */
        switch (sig) {
        case 11: gregs[12] = (code == 1 || code == 2) ? 14 : 13; break; /* page fault / GP */
        case 5:  gregs[12] = (code == 2) ? 1 : 3; break;                /* single step / int3 */
        case 8:  gregs[12] = (code == 1 || code == 2) ? 0 : 16; break;  /* divide / x87 */
        case 4:  gregs[12] = 6; break;                                  /* invalid opcode */
        }
    }
    wrapped[sig](sig, info, uc);
}

int sigaction(int sig, const struct k_sa *act, struct k_sa *old)
{
    struct k_sa copy;
    handler_t prev = 0;
    int ret;
    if (!real_sigaction)
        real_sigaction = (int (*)(int, const struct k_sa *, struct k_sa *))dlsym((void *)-1L, "sigaction");
    if (sig > 0 && sig < 65) prev = wrapped[sig];
    if (act && (sig == 4 || sig == 5 || sig == 8 || sig == 11) && (act->flags & 4 /* SA_SIGINFO */) &&
        (unsigned long)act->handler > 1) {
        copy = *act;
        wrapped[sig] = (handler_t)act->handler;
        copy.handler = (void *)fix_trap;
        act = &copy;
    } else if (act && sig > 0 && sig < 65) {
        wrapped[sig] = 0;
    }
    ret = real_sigaction(sig, act, old);
    if (!ret && old && prev && old->handler == (void *)fix_trap) old->handler = (void *)prev;
    return ret;
}
