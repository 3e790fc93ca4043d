echo e2e placeholder
