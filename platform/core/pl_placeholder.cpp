// Placeholder until the platform core lands.
int pl_placeholder_symbol = 0;
