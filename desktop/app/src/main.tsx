import './ui/styles.css';
import { boot } from './app/bootstrap';
import { pageHooks, routeStarts } from './app/wiring';

void boot(routeStarts, pageHooks);
